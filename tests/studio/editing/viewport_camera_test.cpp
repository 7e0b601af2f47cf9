// The viewport's edit camera against cameras the user put in the place: the view never takes one
// over, so a save, an undo or a redo after a frame keeps the user's camera as it was.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ViewportFixture.h"
#include "core/Camera.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "support/imgui/ImGuiHarness.h"

namespace viewporttest {
namespace {

using brivel::Vec3;

constexpr double kCutsceneFieldOfView = 35;
const Vec3 kCutscenePosition{40, 12, -30};

// Members are public so that the table's cases can set scenes up through them.
class ViewportCamera : public ViewportScene {
public:
    void SetUp() override {
        ViewportScene::SetUp();
        draw = [this] { drawWindow(); };
    }

    void addCutsceneCamera() {
        auto& camera = dynamic_cast<brivel::Camera&>(*make("Camera", "CutsceneCam", workspace));
        camera.CFrame = brivel::CFrame::fromPosition(kCutscenePosition);
        camera.FieldOfView = kCutsceneFieldOfView;
    }

    brivel::Camera* editCamera() const {
        return editor.project.dataModel->workspace()->currentCamera.lock().get();
    }

    // Checks the user's camera in the open project and in the package a save writes, read back as
    // the studio opens it.
    void expectCutsceneKept(const std::string& when) {
        SCOPED_TRACE(when);
        const auto live = std::dynamic_pointer_cast<brivel::Camera>(editor.findByFullName("Workspace.CutsceneCam"));
        ASSERT_TRUE(live);
        EXPECT_NE(live.get(), editCamera());
        EXPECT_EQ(live->FieldOfView, kCutsceneFieldOfView);
        EXPECT_TRUE(near(live->CFrame.position, kCutscenePosition));

        std::string bytes;
        std::string error;
        ASSERT_TRUE(studio::ProjectIO::buildPackage(editor.project, nullptr, bytes, error)) << error;
        studio::Project reopened;
        studio::OpenReport report;
        ASSERT_TRUE(studio::ProjectIO::loadFromBytes(bytes, reopened, report, error)) << error;
        const auto saved = std::dynamic_pointer_cast<brivel::Camera>(
            reopened.dataModel->workspace()->findFirstChild("CutsceneCam"));
        ASSERT_TRUE(saved) << "the saved place lost the user's camera";
        EXPECT_EQ(saved->FieldOfView, kCutsceneFieldOfView);
        EXPECT_TRUE(near(saved->CFrame.position, kCutscenePosition));
    }

    studio::test::ImGuiHarness ui;
    std::function<void()> draw;
};

// Each way the view can be left without its camera, with the place holding the user's camera.
struct CameraCase {
    const char* name;
    std::function<void(ViewportCamera&)> prepare;
};

TEST_F(ViewportCamera, UserCameraSurvivesFramesSavesUndoAndRedo) {
    const std::vector<CameraCase> cases = {
        {"the edit camera grouped and the group deleted",
         [](ViewportCamera& t) {
             t.addCutsceneCamera();
             t.editor.clearSelection();
             t.editor.select(t.editor.project.dataModel->workspace()->currentCamera.lock(), false);
             t.editor.groupSelection();
             t.editor.deleteSelection();
         }},
        {"the project saved and opened again",
         [](ViewportCamera& t) {
             t.addCutsceneCamera();
             std::string bytes;
             std::string error;
             ASSERT_TRUE(studio::ProjectIO::buildPackage(t.editor.project, nullptr, bytes, error)) << error;
             studio::Project opened;
             studio::OpenReport report;
             ASSERT_TRUE(studio::ProjectIO::loadFromBytes(bytes, opened, report, error)) << error;
             t.editor.replaceProject(std::move(opened));
             t.workspace = t.editor.project.dataModel->workspace()->shared_from_this();
         }},
        {"a package whose place names the user's camera current",
         [](ViewportCamera& t) {
             const std::string place = R"({"format": 1, "name": "Cutscene", "services": {"Workspace": {
                 "properties": {"CurrentCamera": {"ref": "cccccccccccccccc"}},
                 "children": [{"class": "Camera", "name": "CutsceneCam", "id": "cccccccccccccccc",
                               "properties": {"FieldOfView": 35}}]}}})";
             std::string bytes;
             std::string error;
             ASSERT_TRUE(studio::Bvpk::buildBody({{"place.json", place}}, bytes, error)) << error;
             studio::Project opened;
             studio::OpenReport report;
             ASSERT_TRUE(studio::ProjectIO::loadFromBytes(bytes, opened, report, error)) << error;
             t.editor.replaceProject(std::move(opened));
             t.workspace = t.editor.project.dataModel->workspace()->shared_from_this();
             auto& camera = dynamic_cast<brivel::Camera&>(*t.workspace->findFirstChild("CutsceneCam"));
             camera.CFrame = brivel::CFrame::fromPosition(kCutscenePosition);
         }},
        {"the workspace's current camera cleared",
         [](ViewportCamera& t) {
             t.addCutsceneCamera();
             t.editor.project.dataModel->workspace()->setProperty("CurrentCamera", brivel::Value());
         }},
    };
    for (const CameraCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        editor.replaceProject(studio::Project());
        workspace = editor.project.dataModel->workspace()->shared_from_this();
        entry.prepare(*this);
        // A step to undo and redo afterwards, recorded before any frame.
        brivel::BasePart& brick = addPart("Brick", {0, 1, 0}, {4, 2, 2});
        ASSERT_TRUE(editor.rename(brick.shared_from_this(), "Block"));

        const std::size_t undoSteps = editor.undoStack.size();
        const bool dirty = editor.project.dirty;
        ui.frame(draw);
        ui.frame(draw);
        EXPECT_EQ(editor.undoStack.size(), undoSteps);
        EXPECT_EQ(editor.project.dirty, dirty);
        expectCutsceneKept("after a frame");

        ASSERT_TRUE(editor.undo());
        ui.frame(draw);
        EXPECT_FALSE(editor.findByFullName("Workspace.Block"));
        expectCutsceneKept("after an undo");

        ASSERT_TRUE(editor.redo());
        ui.frame(draw);
        EXPECT_TRUE(editor.findByFullName("Workspace.Block"));
        expectCutsceneKept("after a redo");
    }
}

}  // namespace
}  // namespace viewporttest
