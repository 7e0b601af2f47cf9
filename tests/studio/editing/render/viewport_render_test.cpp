// The viewport's image as the studio window shows it: the engine renderer drawing offscreen in
// the window's own OpenGL context, and Dear ImGui's OpenGL 3 back end drawing that frame as an
// image. Needs the virtual display.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <imgui.h>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "render/Renderer.h"
#include "render/render_test_support.h"
#include "studio/editing/TerrainEditor.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/model/Editor.h"
#include "studio/projects/play/ImGuiGlContext.h"
#include "studio/shell/StudioContext.h"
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

}  // namespace
