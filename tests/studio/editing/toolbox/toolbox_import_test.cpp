#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "ToolboxFixture.h"
#include "core/DataModel.h"
#include "studio/shell/base/Text.h"

namespace studio::test {
namespace {

TEST_F(ToolboxTest, ImportChecksEachFileByItsContent) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string stored;  // package path; empty: refused
        std::string line;    // the output line ("level|text")
    };
    const std::string glTfHint = " (glTF must be .glb or embed its buffers)";
    const std::string png = assets::png(4, 2);
    const std::vector<Case> cases = {
        {"grass.png", png, "textures/grass.png", "success|Imported grass.png as bvasset://textures/grass.png (" + formatBytes(png.size()) + ")"},
        {"photo.JPG", assets::jpeg(8, 8), "textures/photo.jpg", ""},
        {"tile.bmp", assets::bmp(3, 3), "textures/tile.bmp", ""},
        {"decal.tga", assets::tga(5, 4), "textures/decal.tga", ""},
        {"tree.obj", assets::obj(), "meshes/tree.obj", ""},
        {"My Tree.final.GLB", assets::glb(), "meshes/My_Tree_final.glb", ""},
        {"beep.wav", assets::wav(0.05), "audio/beep.wav", ""},
        {"song.mp3", assets::mp3(0.3), "audio/song.mp3", ""},
        {"bell.flac", assets::flac(0.2), "audio/bell.flac", ""},
        {"frame.mp3", "\xFF\xFB\x90\x44 no ID3 tag", "audio/frame.mp3", ""},
        {"Crate.json", assets::model("Crate"), "models/Crate.json", ""},
        // Content that does not match the extension.
        {"fake.png", "GIF89a not a png at all", "", "error|Import fake.png: not a decodable image"},
        {"TREE.OBJ", assets::obj(), "",
         "error|Import TREE.OBJ: unsupported mesh format (use .glb, .gltf or .obj)" + glTfHint},
        {"picture.glb", png, "", ""},
        {"tiny.wav", "RIF", "", "error|Import tiny.wav: not a WAV, MP3 or FLAC file"},
        {"riff.wav", std::string("RIFF\0\0\0\0AVI LIST", 16), "", "error|Import riff.wav: not a WAV, MP3 or FLAC file"},
        {"image.mp3", png, "", "error|Import image.mp3: not a WAV, MP3 or FLAC file"},
        {"empty.json", "[]", "", ""},
        {"plain.json", R"({"name":"x"})", "", "error|Import plain.json: not a Brivel model (no \"class\")"},
        {"number.json", "42", "", "error|Import number.json: not a Brivel model (no \"class\")"},
        {"deep.json", std::string(300000, '[') + std::string(300000, ']'), "",
         "error|Import deep.json: not a Brivel model (nested deeper than 2048 levels)"},
        {"notes.txt", "hello", "",
         "error|Import notes.txt: unsupported file type (textures: png/jpg/bmp/tga, meshes: obj/glb/gltf, audio: "
         "wav/mp3/flac, models: json)"},
    };
    ASSERT_GT(assets::mp3(0.3).size(), 100u) << "libsndfile cannot write MP3 here";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t revision = editor.project.filesRevision;
        const std::size_t count = editor.project.files->size();
        toolbox.importFiles(ctx, std::vector<std::filesystem::path>{writeFile(c.name, c.bytes)});
        const std::vector<std::string> lines = newLines();
        ASSERT_EQ(lines.size(), 1u);
        if (!c.line.empty()) {
            EXPECT_EQ(lines[0], c.line);
        }
        if (c.stored.empty()) {
            EXPECT_TRUE(startsWith(lines[0], "error|Import " + c.name + ": ")) << lines[0];
            EXPECT_EQ(editor.project.files->size(), count);
            EXPECT_EQ(editor.project.filesRevision, revision);
        } else {
            EXPECT_TRUE(startsWith(lines[0], "success|Imported " + c.name + " as bvasset://" + c.stored)) << lines[0];
            ASSERT_EQ(editor.project.files->count(c.stored), 1u);
            EXPECT_EQ(editor.project.files->at(c.stored), c.bytes);
            EXPECT_EQ(toolbox.selectedAsset, c.stored);
            EXPECT_EQ(editor.project.filesRevision, revision + 1);
        }
    }
    // The failures changed nothing, so the last stored file is still the selected one.
    EXPECT_EQ(toolbox.selectedAsset, "models/Crate.json");
    EXPECT_TRUE(editor.project.dirty);
}

TEST_F(ToolboxTest, EmptyArrayModelGivesTheLibrarysOutOfRangeText) {
    toolbox.importFiles(ctx, std::vector<std::filesystem::path>{writeFile("empty.json", "[]")});
    const std::vector<std::string> lines = newLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(startsWith(lines[0], "error|Import empty.json: not a Brivel model ([json.exception.out_of_range.401]"))
        << lines[0];
}

TEST_F(ToolboxTest, NameClashGetsACounterAndIdenticalBytesAreReused) {
    const std::filesystem::path first = writeFile("a/grass.png", assets::png(2, 2, 1, 2, 3));
    const std::filesystem::path other = writeFile("b/grass.png", assets::png(2, 2, 9, 9, 9));
    const std::filesystem::path third = writeFile("c/grass.png", assets::png(3, 3));

    toolbox.importFiles(ctx, std::vector<std::filesystem::path>{first});
    toolbox.importFiles(ctx, std::vector<std::filesystem::path>{first});
    EXPECT_EQ(editor.project.files->size(), 1u);
    std::vector<std::string> lines = newLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_TRUE(startsWith(lines[1], "success|Imported grass.png as bvasset://textures/grass.png (")) << lines[1];

    // One call, several files: one filesRevision step; the last stored file is selected.
    const std::uint64_t revision = editor.project.filesRevision;
    const std::uint64_t changes = editor.project.changeCounter;
    toolbox.importFiles(ctx, std::vector<std::filesystem::path>{other, third, first});
    EXPECT_EQ(editor.project.filesRevision, revision + 1);
    EXPECT_EQ(editor.project.changeCounter, changes + 1);
    EXPECT_EQ(editor.project.files->at("textures/grass-2.png"), assets::png(2, 2, 9, 9, 9));
    EXPECT_EQ(editor.project.files->at("textures/grass-3.png"), assets::png(3, 3));
    EXPECT_EQ(editor.project.files->size(), 3u);
    EXPECT_EQ(toolbox.selectedAsset, "textures/grass.png");
    // Import is not an undo step.
    EXPECT_TRUE(editor.undoStack.empty());
}

TEST_F(ToolboxTest, ImportRefusesWhatThePackageCannotHold) {
    // A file past the largest entry: sparse, so it takes no disk space, and never read.
    const std::filesystem::path huge = writeFile("huge.png", assets::png(2, 2));
    std::filesystem::resize_file(huge, 4294967296ull);
    // A package one file short of its limit, counting the place and project documents.
    for (int index = 0; index < 99997; ++index) (*editor.project.files)["data/" + std::to_string(index)] = "";
    editor.project.dirty = false;
    const std::uint64_t revision = editor.project.filesRevision;
    const std::filesystem::path fits = writeFile("fits.png", assets::png(2, 2));
    const std::filesystem::path over = writeFile("over.png", assets::png(3, 3));

    toolbox.importFiles(ctx, std::vector<std::filesystem::path>{huge, fits, over, fits});
    const std::vector<std::string> lines = newLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "error|Import huge.png: the file is larger than a package entry can be (4294967295 bytes)");
    EXPECT_TRUE(startsWith(lines[1], "success|Imported fits.png")) << lines[1];
    EXPECT_EQ(lines[2], "error|Import over.png: the package would hold more than 100000 files");
    // The same bytes again take no new file, so they still fit.
    EXPECT_TRUE(startsWith(lines[3], "success|Imported fits.png")) << lines[3];
    EXPECT_EQ(editor.project.files->size(), 99998u);
    EXPECT_EQ(editor.project.filesRevision, revision + 1);
}

TEST_F(ToolboxTest, APipeOrAFolderIsRefusedAtOnce) {
    const std::filesystem::path pipe = folder / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::filesystem::path models = folder / "models.json";
    std::filesystem::create_directory(models);
    // The import runs beside the test, so that one which waits on the pipe is seen, and then
    // freed by a writer that opens the pipe and closes it at once.
    std::future<void> importing = std::async(std::launch::async, [this, &pipe, &models] {
        toolbox.importFiles(ctx, std::vector<std::filesystem::path>{pipe, models});
    });
    const bool returned = importing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    importing.get();
    ASSERT_TRUE(returned) << "the import waited on the pipe";
    const std::vector<std::string> lines = newLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "error|Import pipe.png: not a regular file");
    EXPECT_EQ(lines[1], "error|Import models.json: is a folder, not a file");
    EXPECT_FALSE(editor.project.dirty);
    EXPECT_EQ(editor.project.filesRevision, 0u);
}

TEST_F(ToolboxTest, ImportWhereEveryFileFailsLeavesTheProjectClean) {
    toolbox.importFiles(ctx, std::vector<std::filesystem::path>{writeFile("notes.txt", "x"), folder / "in" / "missing.png"});
    const std::vector<std::string> lines = newLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "error|Import missing.png: cannot read the file");
    EXPECT_FALSE(editor.project.dirty);
    EXPECT_EQ(editor.project.filesRevision, 0u);
    EXPECT_EQ(editor.project.changeCounter, 0u);
    EXPECT_TRUE(toolbox.selectedAsset.empty());
}

}  // namespace
}  // namespace studio::test
