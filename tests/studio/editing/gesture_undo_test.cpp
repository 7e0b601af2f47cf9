// A gesture that ends without a change withdraws only its own undo step: each way of holding a
// gesture open (an unmoved free drag, an unmoved gizmo drag, a moved drag, a terrain stroke left
// open) against each action taken meanwhile (Undo, Delete, Duplicate), in a headless Dear ImGui
// context without a renderer.
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "ViewportFixture.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/ChunkPartIds.h"
#include "support/imgui/ImGuiHarness.h"

namespace viewporttest {
namespace {

using brivel::Vec3;
using Handle = studio::Viewport::Handle;

enum class Gesture { UnmovedFreeDrag, UnmovedGizmoDrag, MovedDrag, OpenTerrainStroke };
enum class Action { Undo, Delete, Duplicate };

struct Case {
    const char* name;
    Gesture gesture;
    Action action;
    std::vector<std::string> steps;  // the undo steps after the release, oldest first
};

class GestureUndo : public ViewportScene, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        ViewportScene::SetUp();
        draw = [this] { drawWindow(); };
        // Grass terrain below the part, baked without a step, then the part as the only step.
        studio::Project& project = editor.project;
        project.terrain.create(8, 8, 4, -10, 1280);
        studio::TerrainBaker::bake(project.terrain, *project.dataModel, studio::ChunkPartIds(project.ids),
                                   *project.files, {}, true, project.terrainRevision);
        part = editor.insertObject("Part", nullptr, Vec3{8, 0, 0}, true);
        ASSERT_TRUE(part);
    }

    std::vector<std::string> stepNames() const {
        std::vector<std::string> names;
        for (const studio::Snapshot& step : editor.undoStack) names.push_back(step.name);
        return names;
    }

    // Opens the gesture and leaves it held.
    void open(Gesture gesture) {
        const brivel::BasePart& shown = asPart(part);
        const Vec3 top = shown.CFrame.position + Vec3{0, shown.Size.y / 2, 0};
        switch (gesture) {
            case Gesture::UnmovedFreeDrag:
            case Gesture::MovedDrag: {
                // Past the drag threshold; with a snap of 4 a few pixels stay under half a step.
                settings.moveSnap = gesture == Gesture::MovedDrag ? 1 : 4;
                ui.frame(draw);
                ImVec2 at;
                ASSERT_TRUE(viewport.project(top, at));
                ui.moveMouse(at);
                ui.frame(draw);
                ui.setMouseButton(0, true);
                ui.frame(draw);
                ui.moveMouse(ImVec2(at.x + (gesture == Gesture::MovedDrag ? 90.0f : 6.0f), at.y));
                ui.frame(draw);
                ASSERT_TRUE(viewport.freeDragging);
                ASSERT_EQ(viewport.dragMoved, gesture == Gesture::MovedDrag);
                break;
            }
            case Gesture::UnmovedGizmoDrag:
                context.tool = studio::EditTool::Move;
                viewport.beginGizmoDrag(context, Handle::MoveX, top + Vec3{0, 0, 50}, Vec3{0, 0, -1});
                break;
            case Gesture::OpenTerrainStroke:
                // Paint Grass over Grass changes nothing; the tool then changes while the button
                // is held, so the terrain editor hears of the release only later.
                terrainEditor.tool = studio::TerrainBrush::Paint;
                terrainEditor.material = 1280;
                terrainEditor.viewportInput(context, {0, 200, 0}, {0, -1, 0}, true, true, true, 0.02f);
                terrainEditor.viewportInput(context, {0, 200, 0}, {0, -1, 0}, true, true, false, 0.02f);
                ASSERT_TRUE(terrainEditor.stroking);
                break;
        }
    }

    void act(Action action) {
        switch (action) {
            case Action::Undo: ASSERT_TRUE(editor.undo()); break;
            case Action::Delete: editor.deleteSelection(); break;
            case Action::Duplicate: editor.duplicateSelection(); break;
        }
    }

    void release(Gesture gesture) {
        switch (gesture) {
            case Gesture::UnmovedFreeDrag:
            case Gesture::MovedDrag:
                ui.setMouseButton(0, false);
                ui.frame(draw);
                break;
            case Gesture::UnmovedGizmoDrag: viewport.endDrag(context); break;
            case Gesture::OpenTerrainStroke:
                terrainEditor.viewportInput(context, {0, 200, 0}, {0, -1, 0}, true, false, false, 0.02f);
                break;
        }
        EXPECT_FALSE(viewport.freeDragging || viewport.gizmoDragging || terrainEditor.stroking);
    }

    studio::test::ImGuiHarness ui;
    std::function<void()> draw;
    InstancePtr part;
};

TEST_P(GestureUndo, EndingAGestureWithdrawsOnlyItsOwnStep) {
    const Case& row = GetParam();
    ASSERT_EQ(stepNames(), (std::vector<std::string>{"Insert Part"}));
    open(row.gesture);
    act(row.action);
    release(row.gesture);
    EXPECT_EQ(stepNames(), row.steps);
    if (row.action == Action::Undo) {
        EXPECT_TRUE(editor.project.dataModel->workspace()->findFirstChild("Part")) << "the insert stays";
    } else {
        // The action's step is the one undo takes back.
        const std::size_t before = editor.project.dataModel->workspace()->children().size();
        ASSERT_TRUE(editor.undo());
        EXPECT_NE(editor.project.dataModel->workspace()->children().size(), before);
    }
}

const Case kCases[] = {
    {"UndoUnmovedFreeDrag", Gesture::UnmovedFreeDrag, Action::Undo, {"Insert Part"}},
    {"UndoUnmovedGizmoDrag", Gesture::UnmovedGizmoDrag, Action::Undo, {"Insert Part"}},
    {"UndoMovedDrag", Gesture::MovedDrag, Action::Undo, {"Insert Part"}},
    {"UndoOpenTerrainStroke", Gesture::OpenTerrainStroke, Action::Undo, {"Insert Part"}},
    {"DeleteUnmovedFreeDrag", Gesture::UnmovedFreeDrag, Action::Delete, {"Insert Part", "Drag", "Delete Part"}},
    {"DeleteUnmovedGizmoDrag", Gesture::UnmovedGizmoDrag, Action::Delete, {"Insert Part", "Move", "Delete Part"}},
    {"DeleteMovedDrag", Gesture::MovedDrag, Action::Delete, {"Insert Part", "Drag", "Delete Part"}},
    {"DeleteOpenTerrainStroke", Gesture::OpenTerrainStroke, Action::Delete,
     {"Insert Part", "Terrain Paint", "Delete Part"}},
    {"DuplicateUnmovedFreeDrag", Gesture::UnmovedFreeDrag, Action::Duplicate, {"Insert Part", "Drag", "Duplicate"}},
    {"DuplicateUnmovedGizmoDrag", Gesture::UnmovedGizmoDrag, Action::Duplicate, {"Insert Part", "Move", "Duplicate"}},
    {"DuplicateMovedDrag", Gesture::MovedDrag, Action::Duplicate, {"Insert Part", "Drag", "Duplicate"}},
    {"DuplicateOpenTerrainStroke", Gesture::OpenTerrainStroke, Action::Duplicate,
     {"Insert Part", "Terrain Paint", "Duplicate"}},
};

INSTANTIATE_TEST_SUITE_P(ActionsDuringGestures, GestureUndo, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace viewporttest
