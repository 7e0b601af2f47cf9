// The export and import actions of the application, without its window, on real files: the package
// for the client's debug mode, the unsigned body, and model files out and in. The file dialogs are
// answered from the environment as automation answers them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/Package.h"
#include "platform/PlaceLoader.h"
#include "platform/TrustedKeyStore.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/OutputLines.h"
#include "studio/shell/ShellTestFolder.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;

// A subtree document without its ids, which differ between an original and its copy.
nlohmann::json withoutIds(nlohmann::json document) {
    if (document.is_object()) {
        document.erase("id");
        for (auto& [key, value] : document.items()) value = withoutIds(value);
    } else if (document.is_array()) {
        for (auto& value : document) value = withoutIds(value);
    }
    return document;
}

class ExportActions : public ShellTestFolder {
protected:
    void SetUp() override {
        ShellTestFolder::SetUp();
        app.emplace();
        app->showWelcome = false;
        app->loadSigningKey();
        ASSERT_TRUE(app->editor.signingKey.loaded);
        app->newProject("Baseplate");
        app->editor.project.meta.name = "Sky Line";
    }
    void TearDown() override {
        app.reset();
        ShellTestFolder::TearDown();
    }

    std::shared_ptr<brivel::Instance> part(const std::string& name, const std::shared_ptr<brivel::Instance>& parent) {
        const auto made = app->editor.insertObject("Part", parent, std::nullopt, false);
        EXPECT_NE(made, nullptr);
        if (made) made->Name = name;
        return made;
    }

    std::optional<StudioApp> app;
};

TEST_F(ExportActions, TheDebugPackageOpensInTheClientsReaderWithTheDevelopmentKey) {
    part("Tower", nullptr);
    app->editor.project.dirty = false;
    const fs::path path = folder / "out" / "Sky_Line-export.bvpk";
    app->exportPackage();
    answerDialogs(path.string());
    const std::vector<std::string> lines = outputLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Success 0 error(s), 0 warning(s)");
    std::string package;
    ASSERT_TRUE(readFile(path, package));
    EXPECT_EQ(lines.back(), "Success Exported " + path.string() + " (" + formatBytes(package.size()) +
                                ", signed with the development key). Run: BrivelClient --debug --run 1 --package \"" +
                                path.string() + "\"");
    EXPECT_FALSE(app->editor.project.dirty);

    // The client's reader takes it with the development keys beside the programs, and its place
    // loads with the tower in it.
    brivel::TrustedKeyStore devKeys;
    std::string error;
    ASSERT_TRUE(devKeys.loadFile(std::string(BRIVEL_PROGRAM_DIR) + "/config/dev_keys.json", error)) << error;
    brivel::PackageContents contents;
    ASSERT_TRUE(brivel::Package::open(package, devKeys, "", contents, error)) << error;
    const auto game = brivel::DataModel::create();
    brivel::PlaceInfo info;
    ASSERT_TRUE(brivel::PlaceLoader::load(*game, contents.files->at("place.json"), *contents.files, info, error))
        << error;
    EXPECT_TRUE(game->findService("Workspace")->findFirstChild("Tower"));

    // With check errors it warns and still exports; a cancelled dialog writes nothing.
    const auto script = app->editor.insertObject("Script", nullptr, std::nullopt, false);
    ASSERT_NE(script, nullptr);
    ASSERT_TRUE(app->editor.setProperty(script, "Source", brivel::Value(std::string("local = 1")), error)) << error;
    OutputLog::get().clear();
    app->exportPackage();
    answerDialogs("");
    ASSERT_EQ(outputLines().size(), 2u);
    EXPECT_EQ(outputLines()[1], "Warning Exporting a package with validation errors (see Validation)");

    // Without the key nothing is written.
    app->editor.signingKey = DevSigningKey{};
    const fs::path unsignedPath = folder / "nokey.bvpk";
    app->exportPackage();
    answerDialogs(unsignedPath.string());
    EXPECT_EQ(outputLines().back(), "Error Export failed: the development signing key is not available");
    EXPECT_FALSE(fs::exists(unsignedPath));
}

TEST_F(ExportActions, TheUnsignedBodyIsThePackageWithoutItsSignature) {
    part("Tower", nullptr);
    const fs::path path = folder / "Sky_Line.bvpkbody";
    app->exportUnsignedBody();
    answerDialogs(path.string());
    std::string body;
    ASSERT_TRUE(readFile(path, body));
    std::string expected;
    std::string error;
    ASSERT_TRUE(ProjectIO::buildPackage(app->editor.project, nullptr, expected, error)) << error;
    EXPECT_EQ(body, expected);
    BvpkArchive archive;
    ASSERT_TRUE(Bvpk::parse(body, archive, error)) << error;
    EXPECT_FALSE(archive.isSigned);
    EXPECT_TRUE(archive.files.count("place.json"));
    EXPECT_EQ(outputLines().back(), "Success Exported unsigned body " + path.string() + " (SHA-512 " +
                                        brivel::Package::sha512Hex(body).substr(0, 32) + "...)");
}

TEST_F(ExportActions, AModelExportedAndInsertedAgainIsTheSameSubtree) {
    Editor& editor = app->editor;
    const auto workspace = editor.findByFullName("Workspace");
    editor.beginChange("Build");
    const auto model = brivel::ClassRegistry::create("Model");
    model->Name = "House";
    model->setParent(workspace);
    part("Wall", model)->setProperty("Transparency", brivel::Value(0.25));
    part("Roof", model);
    const auto door = part("Door", nullptr);

    // Two roots: an array of two documents, in selection order, indented with tabs.
    editor.setSelection({model, door});
    const fs::path path = folder / "House.json";
    app->exportSelectionAsModel();
    answerDialogs(path.string());
    EXPECT_EQ(outputLines().back(), "Success Exported model " + path.string());
    std::string text;
    ASSERT_TRUE(readFile(path, text));
    EXPECT_NE(text.find("\n\t"), std::string::npos);
    const nlohmann::json exported = nlohmann::json::parse(text);
    ASSERT_TRUE(exported.is_array());
    ASSERT_EQ(exported.size(), 2u);

    // Gone, then inserted from the file: two roots under the Workspace, selected, one step.
    editor.deleteSelection();
    ASSERT_EQ(editor.findByFullName("Workspace.House"), nullptr);
    const std::size_t steps = editor.undoStack.size();
    const std::uint64_t changes = editor.project.changeCounter;
    app->importModelFile();
    answerDialogs(path.string() + "\n");  // a new value: the answers start again
    EXPECT_EQ(editor.undoStack.size(), steps + 1);
    EXPECT_EQ(editor.undoStack.back().name, "Insert model");
    EXPECT_EQ(editor.project.changeCounter, changes + 1);
    const auto roots = editor.selection();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->parent(), workspace);
    EXPECT_EQ(roots[0]->Name, "House");
    EXPECT_EQ(roots[1]->Name, "Door");
    for (std::size_t index = 0; index < roots.size(); ++index) {
        EXPECT_EQ(withoutIds(PlaceWriter::writeSubtree(roots[index], editor.project.ids, false)),
                  withoutIds(exported[index]));
    }
    EXPECT_EQ(editor.findByFullName("Workspace.House.Wall")->getProperty("Transparency").asNumber(), 0.25);

    // One root, with a service beside it: the root's document alone.
    editor.setSelection({roots[1], workspace});
    const fs::path single = folder / "Door.json";
    app->exportSelectionAsModel();
    answerDialogs(single.string());
    ASSERT_TRUE(readFile(single, text));
    EXPECT_TRUE(nlohmann::json::parse(text).is_object());

    // A file that is not JSON: an error, and the history as it was.
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "broken.json", "{\"class\": ", error));
    const std::size_t before = editor.undoStack.size();
    app->importModelFile();
    answerDialogs((folder / "broken.json").string());
    EXPECT_EQ(outputLines().back().rfind("Error Invalid model file: ", 0), 0u) << outputLines().back();
    EXPECT_EQ(editor.undoStack.size(), before);

    // An empty selection exports nothing and asks nothing.
    editor.clearSelection();
    app->exportSelectionAsModel();
    EXPECT_FALSE(fileDialogsPending());
}

// A model file that is no regular file, or cannot be read, is said so as the toolbox's import says
// it, and changes nothing.
TEST_F(ExportActions, AModelFileThatIsNoFileIsSaidSoAndChangesNothing) {
    Editor& editor = app->editor;
    const fs::path pipe = folder / "pipe.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path models = folder / "models.json";
    fs::create_directories(models);
    const struct {
        fs::path path;
        std::string line;
    } cases[] = {
        {pipe, "Error Import pipe.json: not a regular file"},
        {models, "Error Import models.json: is a folder, not a file"},
        {folder / "gone.json", "Error Import gone.json: cannot read the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const std::size_t steps = editor.undoStack.size();
        const std::uint64_t changes = editor.project.changeCounter;
        app->importModelFile();
        answerDialogs(c.path.string());
        EXPECT_EQ(outputLines().back(), c.line);
        EXPECT_EQ(editor.undoStack.size(), steps);
        EXPECT_EQ(editor.project.changeCounter, changes);
    }
}

TEST_F(ExportActions, ADeeplyNestedModelFileIsInvalidAndChangesNothing) {
    Editor& editor = app->editor;
    // Folders inside folders, `depth` of them.
    const auto folders = [](std::size_t depth) {
        std::string text;
        for (std::size_t level = 0; level < depth; ++level) text += R"({"class": "Folder", "children": [)";
        text += R"({"class": "Part"})";
        for (std::size_t level = 0; level < depth; ++level) text += "]}";
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"arrays 300000 deep", std::string(300000, '[') + std::string(300000, ']'),
         "Error Invalid model file: nested deeper than 2048 levels"},
        {"folders 100000 deep", folders(100000), "Error Invalid model file: nested deeper than 2048 levels"},
        {"folders 1010 deep", folders(1010), "Error Invalid model file: place.json: instances nested too deeply"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        std::string error;
        // A new file name each time: the answers start again only for a new value.
        const fs::path path = folder / ("deep" + std::to_string(index) + ".json");
        ASSERT_TRUE(writeFileAtomic(path, c.text, error)) << error;
        const std::size_t steps = editor.undoStack.size();
        const std::uint64_t changes = editor.project.changeCounter;
        const std::size_t children = editor.findByFullName("Workspace")->children().size();
        app->importModelFile();
        answerDialogs(path.string());
        EXPECT_EQ(outputLines().back(), c.line);
        EXPECT_EQ(editor.undoStack.size(), steps);
        EXPECT_EQ(editor.project.changeCounter, changes);
        EXPECT_EQ(editor.findByFullName("Workspace")->children().size(), children);
    }
}

}  // namespace
}  // namespace studio::test
