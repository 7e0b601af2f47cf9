#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "ToolboxFixture.h"
#include "classes/Sound.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "support/imgui/ImGuiHarness.h"
#include "render/GlfwLibrary.h"

namespace studio::test {
namespace {

// A hidden window whose OpenGL 3.3 context is current while the test runs: the studio's one
// context, which the preview textures are uploaded to.
class GlContextToolboxTest : public ToolboxTest {
protected:
    void SetUp() override {
        ToolboxTest::SetUp();
        // GLFW stays up for the rest of the program rather than per test.
        static brivel::GlfwUse* const kept = new brivel::GlfwUse();
        (void)kept;
        ASSERT_TRUE(brivel::GlfwUse::available());
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window = glfwCreateWindow(64, 64, "toolbox", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        glfwMakeContextCurrent(window);
    }
    void TearDown() override {
        toolbox.textureCache.clear();  // the textures go with the context
        if (window) {
            glfwMakeContextCurrent(nullptr);
            glfwDestroyWindow(window);
        }
        ToolboxTest::TearDown();
    }

    // The texture's size and its first pixel as GL holds them.
    static std::vector<std::uint8_t> readTexture(unsigned int texture, int& width, int& height) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }

    GLFWwindow* window = nullptr;
};

TEST_F(GlContextToolboxTest, EveryImageKindGetsAPreviewTextureOncePerRevision) {
    struct Case {
        std::string path;
        std::string bytes;
        int width;
        int height;
        int red;  // the first pixel's red, within JPEG's error
    };
    const std::vector<Case> cases = {
        {"textures/a.png", assets::png(16, 8, 200, 40, 10), 16, 8, 200},
        {"textures/b.jpg", assets::jpeg(8, 8), 8, 8, 30},
        {"textures/c.bmp", assets::bmp(3, 5), 3, 5, 10},
        {"textures/d.tga", assets::tga(5, 4), 5, 4, 250},
    };
    for (const Case& c : cases) (*editor.project.files)[c.path] = c.bytes;
    (*editor.project.files)["textures/broken.png"] = "\x89PNG but broken";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int width = 0;
        int height = 0;
        const unsigned int texture = toolbox.textureFor(ctx, c.path, width, height);
        ASSERT_NE(texture, 0u);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        int glWidth = 0;
        int glHeight = 0;
        const std::vector<std::uint8_t> pixels = readTexture(texture, glWidth, glHeight);
        EXPECT_EQ(glWidth, c.width);
        EXPECT_EQ(glHeight, c.height);
        EXPECT_NEAR(pixels[0], c.red, 6);
        EXPECT_EQ(pixels[3], 255);
        // Cached: the same texture again.
        EXPECT_EQ(toolbox.textureFor(ctx, c.path, width, height), texture);
    }
    int width = -1;
    int height = -1;
    EXPECT_EQ(toolbox.textureFor(ctx, "textures/broken.png", width, height), 0u);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(toolbox.textureCache.size(), 5u);

    // A new files revision flushes the cache and deletes the textures.
    const unsigned int old = toolbox.textureCache.at("textures/a.png").texture;
    ++editor.project.filesRevision;
    EXPECT_NE(toolbox.textureFor(ctx, "textures/a.png", width, height), 0u);
    EXPECT_EQ(toolbox.textureCache.size(), 1u);
    EXPECT_FALSE(glIsTexture(old) && old != toolbox.textureCache.at("textures/a.png").texture);
}

// Draws the Package tab's preview of the selected file in a headless Dear ImGui frame.
TEST_F(GlContextToolboxTest, PreviewOfEachKindAndItsActions) {
    (*editor.project.files)["meshes/tree.obj"] = assets::obj();
    (*editor.project.files)["meshes/bad.glb"] = "glTF broken";
    (*editor.project.files)["textures/grass.png"] = assets::png(1024, 512);
    (*editor.project.files)["models/Crate.json"] = assets::model("Crate");
    (*editor.project.files)["models/bad.json"] = "42";
    ImGuiHarness ui;
    std::string path;
    const auto draw = [&] {
        ImGui::Begin("Preview");
        toolbox.drawPreview(ctx, path);
        ImGui::End();
    };
    path = "meshes/tree.obj";
    ui.frames(2, draw);
    EXPECT_GT(toolbox.previewAngle, 0.0f);
    path = "meshes/bad.glb";
    ui.frame(draw);
    path = "textures/grass.png";
    ui.frame(draw);
    EXPECT_EQ(toolbox.textureCache.at("textures/grass.png").width, 1024);
    path = "models/bad.json";
    ui.frame(draw);
    path = "missing.png";
    ui.frame(draw);
    EXPECT_EQ(toolbox.textureCache.count("missing.png"), 0u);

    // Insert as MeshPart: named after the file, showing it at the mesh's native size, one step.
    toolbox.insertMeshPart(ctx, "meshes/tree.obj");
    const auto part = editor.primarySelection();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->className(), "MeshPart");
    EXPECT_EQ(part->Name, "tree");
    EXPECT_EQ(part->getProperty("MeshId").asString(), "bvasset://meshes/tree.obj");
    const brivel::Vec3 size = std::dynamic_pointer_cast<brivel::BasePart>(part)->Size;
    EXPECT_NEAR(size.x, 2.0, 1e-6);
    EXPECT_NEAR(size.y, 1.0, 1e-6);
    EXPECT_EQ(editor.undoStack.size(), 1u);

    // Apply texture: a Part alone warns and leaves no step; with a MeshPart only that changes.
    const auto block = addToWorkspace("Part", "Block");
    editor.setSelection({block});
    toolbox.applyTextureToSelection(ctx, "textures/grass.png");
    EXPECT_EQ(editor.undoStack.size(), 0u);
    EXPECT_EQ(newLines().back(),
              "warning|Select one or more MeshParts first (BrivelClient applies textures to MeshParts)");
    editor.setSelection({part, block});
    toolbox.applyTextureToSelection(ctx, "textures/grass.png");
    EXPECT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(part->getProperty("TextureID").asString(), "bvasset://textures/grass.png");

    // Insert Sound goes under the instance selected last.
    (*editor.project.files)["audio/beep.wav"] = assets::wav(0.05);
    toolbox.insertSound(ctx, "audio/beep.wav");
    const auto sound = editor.primarySelection();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->className(), "Sound");
    EXPECT_EQ(sound->Name, "beep");
    EXPECT_EQ(sound->parent(), block);
    EXPECT_EQ(sound->getProperty("SoundId").asString(), "bvasset://audio/beep.wav");
}

TEST_F(ToolboxTest, RemovingAFileInUseFailsNamingAUserAndChangesNothing) {
    (*editor.project.files)["meshes/tree.obj"] = assets::obj();
    (*editor.project.files)["audio/beep.wav"] = assets::wav(0.05);
    (*editor.project.files)["textures/grass.png"] = assets::png(2, 2);
    const auto mesh = addToWorkspace("MeshPart", "Tree");
    std::string ignored;
    ASSERT_TRUE(editor.setProperty(mesh, "MeshId", brivel::Value(std::string("meshes/tree.obj")), ignored));
    const auto sound = addToWorkspace("Sound", "Beep");
    ASSERT_TRUE(editor.setProperty(sound, "SoundId", brivel::Value(std::string("bvasset://audio/beep.wav")), ignored));
    const auto holder = addToWorkspace("Folder", "Holder");
    holder->setAttribute("Skin", brivel::Value(std::string("bvasset://textures/grass.png")));
    toolbox.selectedAsset = "meshes/tree.obj";
    editor.project.dirty = false;
    const std::uint64_t revision = editor.project.filesRevision;
    const std::uint64_t changes = editor.project.changeCounter;
    newLines();

    const std::vector<std::pair<std::string, std::string>> inUse = {
        {"meshes/tree.obj", "Workspace.Tree"}, {"audio/beep.wav", "Workspace.Beep"}, {"textures/grass.png", "Workspace.Holder"}};
    for (const auto& [path, user] : inUse) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(toolbox.removeFromPackage(ctx, path));
        EXPECT_EQ(newLines(), std::vector<std::string>{"error|Cannot remove " + path + ": used by " + user});
        EXPECT_EQ(editor.project.files->count(path), 1u);
    }
    EXPECT_EQ(editor.project.files->size(), 3u);
    EXPECT_FALSE(editor.project.dirty);
    EXPECT_EQ(editor.project.filesRevision, revision);
    EXPECT_EQ(editor.project.changeCounter, changes);
    EXPECT_EQ(toolbox.selectedAsset, "meshes/tree.obj");

    // With the last user gone the file goes, as a files step and not an undo step.
    mesh->destroy();
    EXPECT_TRUE(toolbox.removeFromPackage(ctx, toolbox.selectedAsset));
    EXPECT_EQ(newLines(), std::vector<std::string>{"info|Removed meshes/tree.obj from the package"});
    EXPECT_EQ(editor.project.files->count("meshes/tree.obj"), 0u);
    EXPECT_TRUE(editor.project.dirty);
    EXPECT_EQ(editor.project.filesRevision, revision + 1);
    EXPECT_TRUE(toolbox.selectedAsset.empty());
    EXPECT_TRUE(editor.undoStack.empty());
}

// On OpenAL's null device (ALSOFT_DRIVERS=null), which plays in real time without a sound card.
TEST_F(ToolboxTest, AudioPreviewPlaysAndStops) {
    (*editor.project.files)["audio/long.wav"] = assets::wav(5.0);
    (*editor.project.files)["audio/short.wav"] = assets::wav(0.15);
    (*editor.project.files)["audio/broken.wav"] = "RIFF....WAVE and nothing";

    toolbox.playAudio(ctx, "bvasset://audio/long.wav");
    ASSERT_EQ(toolbox.playingContentId, "bvasset://audio/long.wav") << testing::PrintToString(newLines());
    ASSERT_NE(toolbox.previewSoundState(), nullptr);
    EXPECT_TRUE(toolbox.previewSoundState()->IsPlaying);
    EXPECT_NEAR(toolbox.previewSoundState()->TimeLength, 5.0, 0.01);
    toolbox.update();
    EXPECT_EQ(toolbox.playingContentId, "bvasset://audio/long.wav");

    // Playing another stops the first; a short clip ends by itself.
    toolbox.playAudio(ctx, "bvasset://audio/short.wav");
    EXPECT_EQ(toolbox.playingContentId, "bvasset://audio/short.wav");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!toolbox.playingContentId.empty() && std::chrono::steady_clock::now() < deadline) {
        toolbox.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(toolbox.playingContentId.empty());
    EXPECT_EQ(toolbox.previewSoundState(), nullptr);
    EXPECT_EQ(toolbox.previewEngine, nullptr);

    // Stop ends a playing preview at once.
    toolbox.playAudio(ctx, "bvasset://audio/long.wav");
    ASSERT_TRUE(toolbox.previewSoundState() && toolbox.previewSoundState()->IsPlaying);
    toolbox.stopAudio();
    EXPECT_TRUE(toolbox.playingContentId.empty());
    EXPECT_EQ(toolbox.previewEngine, nullptr);

    newLines();
    toolbox.playAudio(ctx, "bvasset://audio/broken.wav");
    EXPECT_TRUE(toolbox.playingContentId.empty());
    EXPECT_EQ(newLines(), std::vector<std::string>{"error|Cannot decode bvasset://audio/broken.wav"});

    // Removing the playing file stops it.
    toolbox.playAudio(ctx, "bvasset://audio/long.wav");
    ASSERT_FALSE(toolbox.playingContentId.empty());
    EXPECT_TRUE(toolbox.removeFromPackage(ctx, "audio/long.wav"));
    EXPECT_TRUE(toolbox.playingContentId.empty());
}

}  // namespace
}  // namespace studio::test
