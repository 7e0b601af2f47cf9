// The viewport's image as the studio window shows it: the engine renderer drawing offscreen in
// the window's own OpenGL context, and Dear ImGui's OpenGL 3 back end drawing that frame as an
// image. Needs the virtual display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "classes/GuiBase.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "render/Renderer.h"
#include "render/render_test_support.h"
#include "studio/editing/TerrainEditor.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/model/Editor.h"
#include "studio/projects/play/ImGuiGlContext.h"
#include "studio/projects/play/PlayRuntime.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/Settings.h"

namespace {

// The user folders (the shader cache among them) in a folder of the test program's own.
class UserFolders : public ::testing::Environment {
public:
    void SetUp() override {
        folder = std::make_unique<brivel::test::ScratchFolder>();
        for (const char* name : {"LOCALAPPDATA", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const std::filesystem::path path = folder->path / name;
            std::filesystem::create_directories(path);
            setenv(name, path.c_str(), 1);
        }
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<brivel::test::ScratchFolder> folder;
};

const auto* const gUserFolders = ::testing::AddGlobalTestEnvironment(new UserFolders);

bool reddish(const brivel::test::Rgba& c) { return c.r > c.g + 60 && c.r > c.b + 60; }

TEST(ViewportRender, AnInsertedPartAppearsWhereItProjects) {
    studio::test::ImGuiGlContext gl(640, 480);
    std::string error;
    ASSERT_TRUE(gl.init(error)) << error;

    studio::Editor editor;
    editor.replaceProject(studio::Project());
    studio::Settings settings;
    settings.showGrid = false;
    studio::StudioContext context;
    context.editor = &editor;
    context.settings = &settings;
    context.window = gl.window();

    auto viewport = std::make_unique<studio::Viewport>();
    studio::TerrainEditor terrainEditor;
    ASSERT_TRUE(viewport->init(gl.window(), error)) << error;
    context.renderer = viewport->renderer.get();
    EXPECT_EQ(viewport->device(), static_cast<void*>(gl.window()));

    // A red block to the right of and below the image's centre.
    auto part = std::dynamic_pointer_cast<brivel::BasePart>(
        editor.insertObject("Part", nullptr, brivel::Vec3{14, 0, 20}, false));
    ASSERT_TRUE(part);
    part->setSize({6, 6, 6});
    part->setCFrame(brivel::CFrame::fromPosition({14, 3, 20}));
    part->Color = brivel::Color3{0.9, 0.05, 0.05};
    editor.clearSelection();

    auto draw = [&](ImDrawList&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 480));
        viewport->draw(context, terrainEditor);
    };
    gl.frame(draw);
    gl.frame(draw);

    // The renderer drew at the image's size, into the frame the image shows.
    EXPECT_EQ(viewport->renderer->width(), static_cast<int>(viewport->imageSize.x));
    EXPECT_EQ(viewport->renderer->height(), static_cast<int>(viewport->imageSize.y));
    EXPECT_NE(viewport->renderer->frameShaderResource(), 0u);
    EXPECT_EQ(context.assetStore, viewport->assets.get());

    ImVec2 centre;
    ASSERT_TRUE(viewport->project({14, 3, 20}, centre));
    const float middleY = viewport->imagePos.y + viewport->imageSize.y / 2;
    // Far enough from the middle row that an image upside down would put the block elsewhere.
    ASSERT_GT(std::fabs(centre.y - middleY), 60.0f);
    const brivel::test::Rgba seen = gl.at(static_cast<int>(centre.x), static_cast<int>(centre.y));
    EXPECT_TRUE(reddish(seen)) << seen;
    const float mirroredY = 2 * middleY - centre.y;
    const brivel::test::Rgba mirrored = gl.at(static_cast<int>(centre.x), static_cast<int>(mirroredY));
    EXPECT_FALSE(reddish(mirrored)) << mirrored;
    // Nor is it on the left.
    const float mirroredX = 2 * (viewport->imagePos.x + viewport->imageSize.x / 2) - centre.x;
    EXPECT_FALSE(reddish(gl.at(static_cast<int>(mirroredX), static_cast<int>(centre.y))));

    // The renderer goes while the window's context is still there.
    gl.makeCurrent();
    viewport->shutdown();
    EXPECT_EQ(viewport->device(), nullptr);
}

// The viewport in a 640 x 480 window of its own over an empty project, grid off.
struct ViewportWindow {
    ViewportWindow() {
        settings.showGrid = false;
        editor.replaceProject(studio::Project());
        context.editor = &editor;
        context.settings = &settings;
        context.playRuntime = &runtime;
        runtime.programFolder = BRIVEL_PROGRAM_DIR;
    }
    bool init(std::string& error) {
        if (!gl.init(error)) return false;
        context.window = gl.window();
        if (!viewport.init(gl.window(), error)) return false;
        context.renderer = viewport.renderer.get();
        return true;
    }
    void frame() {
        gl.frame([&](ImDrawList&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(640, 480));
            viewport.draw(context, terrainEditor);
        });
    }
    // The pixel at (x, y) of the viewport's image.
    brivel::test::Rgba image(float x, float y) const {
        return gl.at(static_cast<int>(viewport.imagePos.x + x), static_cast<int>(viewport.imagePos.y + y));
    }
    ~ViewportWindow() {
        gl.makeCurrent();
        runtime.stop();
        viewport.shutdown();
    }

    studio::test::ImGuiGlContext gl{640, 480};
    studio::Editor editor;
    studio::Settings settings;
    studio::StudioContext context;
    studio::PlayRuntime runtime;
    studio::Viewport viewport;
    studio::TerrainEditor terrainEditor;
};

const brivel::test::Rgba kRed{255, 0, 0, 255};

TEST(ViewportRender, TheGuiPreviewDrawsAStarterGuiFrameAtItsLaidOutRectangle) {
    ViewportWindow view;
    std::string error;
    ASSERT_TRUE(view.init(error)) << error;
    // A red frame at (100, 80), 60 x 40, in a screen GUI that ignores the inset.
    auto starterGui = view.editor.project.dataModel->findService("StarterGui");
    ASSERT_TRUE(starterGui);
    auto screen = std::dynamic_pointer_cast<brivel::ScreenGui>(
        view.editor.insertObject("ScreenGui", starterGui, std::nullopt, false));
    ASSERT_TRUE(screen);
    screen->IgnoreGuiInset = true;
    auto box = std::dynamic_pointer_cast<brivel::GuiObject>(view.editor.insertObject("Frame", screen, std::nullopt, false));
    ASSERT_TRUE(box);
    box->Position = brivel::UDim2{{0, 100}, {0, 80}};
    box->Size = brivel::UDim2{{0, 60}, {0, 40}};
    box->BackgroundColor3 = brivel::Color3{1, 0, 0};
    box->BorderSizePixel = 0;

    view.frame();
    view.frame();
    ASSERT_TRUE(view.viewport.guiSystem);
    EXPECT_EQ(view.image(130, 100), kRed);
    EXPECT_EQ(view.image(101, 81), kRed);
    EXPECT_EQ(view.image(158, 118), kRed);
    for (const auto& [x, y] : {std::pair{97.0f, 100.0f}, {163.0f, 100.0f}, {130.0f, 77.0f}, {130.0f, 123.0f}}) {
        EXPECT_NE(view.image(x, y), kRed) << x << ", " << y;
    }

    // Off: nothing drawn, the GUI system kept for the same data model.
    view.settings.showGuiPreview = false;
    brivel::GuiSystem* const system = view.viewport.guiSystem.get();
    view.frame();
    EXPECT_NE(view.image(130, 100), kRed);
    EXPECT_EQ(view.viewport.guiSystem.get(), system);

    // A new project gets a preview of its own, without the frame; the baked font atlas stays.
    view.settings.showGuiPreview = true;
    const void* const atlas = view.viewport.guiAtlas.get();
    ASSERT_NE(atlas, nullptr);
    view.editor.replaceProject(studio::Project());
    view.frame();
    view.frame();
    EXPECT_EQ(view.viewport.guiModel.lock(), view.editor.project.dataModel);
    EXPECT_NE(view.viewport.guiSystem.get(), nullptr);
    EXPECT_EQ(view.viewport.guiAtlas.get(), atlas);
    EXPECT_NE(view.image(130, 100), kRed);
}

TEST(ViewportRender, ThePlayViewShowsTheGameItsGuiAndThePauseVeil) {
    ViewportWindow view;
    std::string error;
    ASSERT_TRUE(view.init(error)) << error;
    view.settings.showGuiPreview = false;
    auto files = std::make_shared<studio::PackageFiles>();
    (*files)["place.json"] = R"({"format": 1, "name": "Test Place", "services": {
        "Workspace": {"children": []},
        "StarterGui": {"children": [{"class": "ScreenGui", "name": "Hud", "properties": {"IgnoreGuiInset": true},
          "children": [{"class": "Frame", "name": "Box", "properties": {"Position": [0, 300, 0, 200],
          "Size": [0, 80, 0, 60], "BackgroundColor3": "#ff0000", "BorderSizePixel": 0}}]}]}}})";
    view.frame();
    ASSERT_FALSE(view.viewport.playAssetsReleased);
    ASSERT_TRUE(view.runtime.start(files, studio::PlayOptions{}, error)) << error;

    view.frame();
    view.frame();
    EXPECT_TRUE(view.viewport.playAssetsReleased);
    // The game rendered through the viewport's renderer at the image's size, its GUI over it.
    EXPECT_EQ(view.viewport.renderer->width(), static_cast<int>(view.viewport.imageSize.x));
    EXPECT_EQ(view.viewport.renderer->height(), static_cast<int>(view.viewport.imageSize.y));
    EXPECT_GT(view.runtime.elapsed(), 0.0);
    EXPECT_EQ(view.image(340, 230), kRed);
    // The window has focus (a new window takes it), so the game has the input and the outline shows.
    EXPECT_TRUE(view.runtime.focused);
    // The outline straddles the image's edge (the window clips its outer half): the edge turns
    // towards the play colour while focused, and the focus goes when another window takes it.
    const float middle = view.viewport.imageSize.y / 2;
    const brivel::test::Rgba focusedEdge = view.image(1, middle);
    view.gl.frame([&](ImDrawList&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 480));
        view.viewport.draw(view.context, view.terrainEditor);
        ImGui::SetNextWindowPos(ImVec2(600, 440));
        ImGui::SetNextWindowFocus();
        ImGui::Begin("Elsewhere");
        ImGui::End();
    });
    view.frame();
    EXPECT_FALSE(view.runtime.focused);
    const brivel::test::Rgba plainEdge = view.image(1, middle);
    const std::uint32_t play = studio::ui::palette().play;
    const int playGreen = int((play >> 8) & 0xff);
    EXPECT_LT(std::abs(focusedEdge.g - playGreen), std::abs(plainEdge.g - playGreen)) << focusedEdge << plainEdge;

    // Paused: time stands still and the image is veiled.
    view.runtime.pause();
    const double elapsed = view.runtime.elapsed();
    view.frame();
    EXPECT_EQ(view.runtime.elapsed(), elapsed);
    const brivel::test::Rgba veiled = view.image(340, 230);
    EXPECT_NEAR(veiled.r, 255 * (1 - 0x46 / 255.0), 3) << veiled;
    EXPECT_LE(veiled.g, 3);
    view.runtime.resume();
    view.frame();
    EXPECT_EQ(view.image(340, 230), kRed);

    // Stopped: the edit view is back and the play test's cached assets go in its first frame.
    view.runtime.stop();
    view.frame();
    EXPECT_FALSE(view.viewport.playAssetsReleased);
    EXPECT_NE(view.image(340, 230), kRed);
}

}  // namespace
