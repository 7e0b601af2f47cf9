// The viewport's mouse: click selection with each modifier, the free drag on the ground plane,
// and the gizmos' hit testing and drags, in a headless Dear ImGui context without a renderer.
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "ViewportFixture.h"
#include "support/imgui/ImGuiHarness.h"

namespace viewporttest {
namespace {

using brivel::Vec3;
using Handle = studio::Viewport::Handle;

constexpr double kPi = 3.14159265358979323846;

// The viewport window at the screen's top left, drawn each frame.
class ViewportInput : public ViewportScene {
protected:
    void SetUp() override {
        ViewportScene::SetUp();
        draw = [this] { drawWindow(); };
    }

    // Where a world point appears in the last frame.
    ImVec2 screenOf(const Vec3& point) {
        ImVec2 screen(-1, -1);
        EXPECT_TRUE(viewport.project(point, screen));
        return screen;
    }

    std::vector<std::string> selectionNames() const {
        std::vector<std::string> names;
        for (const auto& instance : editor.selection()) names.push_back(instance->Name);
        return names;
    }

    brivel::BasePart& partNamed(const std::string& path) { return asPart(editor.findByFullName(path)); }

    studio::test::ImGuiHarness ui;
    std::function<void()> draw;
};

TEST_F(ViewportInput, ClickSelectionWithEachModifier) {
    InstancePtr outer = make("Model", "Outer", workspace);
    InstancePtr inner = make("Model", "Inner", outer);
    addPart("P", {-8, 1, 0}, {4, 2, 2}, "Part", inner);
    addPart("Q", {8, 1, 0}, {4, 2, 2});
    ui.frame(draw);
    const ImVec2 p = screenOf({-8, 1, 1});
    const ImVec2 q = screenOf({8, 1, 1});
    const ImVec2 sky(450, 40);  // above the horizon: nothing under it

    // A part inside a model inside a model selects the outer model; Alt selects the part itself.
    ui.click(p, draw);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Outer"}));
    ui.click(q, draw);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Q"}));
    ui.setModifiers(false, false, true);
    ui.click(p, draw);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"P"}));
    // Ctrl and Shift toggle.
    ui.setModifiers(true);
    ui.click(q, draw);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"P", "Q"}));
    ui.setModifiers(false, true);
    ui.click(q, draw);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"P"}));
    // Empty space with Ctrl or Shift leaves the selection; without them it clears it.
    ui.setModifiers(true);
    ui.click(sky, draw);
    ui.setModifiers(false, true);
    ui.click(sky, draw);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"P"}));
    ui.setModifiers(false);
    ui.click(sky, draw);
    EXPECT_TRUE(editor.selection().empty());
    // A click on an object already selected keeps the whole selection (to drag it along).
    editor.setSelection({outer, workspace->findFirstChild("Q")});
    ui.click(p, draw);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Outer", "Q"}));
    // A locked part cannot be clicked: the click meets nothing.
    asPart(workspace->findFirstChild("Q")).Locked = true;
    ui.click(q, draw);
    EXPECT_TRUE(editor.selection().empty());
    // Clicks alone record nothing.
    EXPECT_TRUE(editor.undoStack.empty());
}

TEST_F(ViewportInput, HoverFollowsTheMouseAndSkipsLockedParts) {
    brivel::BasePart& q = addPart("Q", {8, 1, 0}, {4, 2, 2});
    ui.frame(draw);
    ui.moveMouse(screenOf({8, 1, 1}));
    ui.frame(draw);
    EXPECT_EQ(viewport.hovered, &q);
    q.Locked = true;
    ui.frame(draw);
    EXPECT_EQ(viewport.hovered, nullptr);
}

TEST_F(ViewportInput, FreeDragOnTheGroundPlane) {
    settings.moveSnap = 1;
    addPart("Q", {8, 1, 0}, {4, 2, 2});
    ui.frame(draw);
    const ImVec2 q = screenOf({8, 2, 0});

    // Five pixels or less: a click, nothing recorded, nothing moved.
    ui.drag(q, ImVec2(q.x + 4, q.y + 3), draw);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Q"}));
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_TRUE(near(partNamed("Workspace.Q").CFrame.position, {8, 1, 0}));
    EXPECT_FALSE(editor.project.dirty);

    // A real drag moves along X and Z by whole studs, as one step "Drag".
    ui.drag(q, ImVec2(q.x + 80, q.y + 30), draw, 6);
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack.back().name, "Drag");
    const Vec3 moved = partNamed("Workspace.Q").CFrame.position;
    EXPECT_GT(moved.x, 9);
    EXPECT_GT(moved.z, 0.5);
    EXPECT_EQ(moved.y, 1);
    EXPECT_EQ(moved.x - std::round(moved.x), 0);
    EXPECT_EQ(moved.z - std::round(moved.z), 0);
    EXPECT_TRUE(editor.project.dirty);
    ASSERT_TRUE(editor.undo());
    EXPECT_TRUE(near(partNamed("Workspace.Q").CFrame.position, {8, 1, 0}));

    // With a snap of 2 the offset is a multiple of 2.
    settings.moveSnap = 2;
    ui.frame(draw);
    const std::size_t before = editor.undoStack.size();
    ui.drag(q, ImVec2(q.x + 100, q.y + 40), draw, 6);
    ASSERT_EQ(editor.undoStack.size(), before + 1);
    const Vec3 snapped = partNamed("Workspace.Q").CFrame.position - Vec3{8, 1, 0};
    EXPECT_NE(snapped.x, 0);
    EXPECT_EQ(std::fmod(snapped.x, 2.0), 0);
    EXPECT_EQ(std::fmod(snapped.z, 2.0), 0);
    ASSERT_TRUE(editor.undo());

    // A drag that moved and came back leaves no step, nor does one that never reached half a stud.
    settings.moveSnap = 1;
    ui.frame(draw);
    const std::size_t start = editor.undoStack.size();
    ui.moveMouse(q);
    ui.frame(draw);
    ui.setMouseButton(0, true);
    ui.frame(draw);
    ui.moveMouse(ImVec2(q.x + 90, q.y));
    ui.frame(draw);
    ui.moveMouse(q);
    ui.frame(draw);
    ui.setMouseButton(0, false);
    ui.frame(draw);
    EXPECT_EQ(editor.undoStack.size(), start);
    EXPECT_TRUE(near(partNamed("Workspace.Q").CFrame.position, {8, 1, 0}));
    settings.moveSnap = 4;
    ui.moveMouse(q);
    ui.frame(draw);
    ui.setMouseButton(0, true);
    ui.frame(draw);
    ui.moveMouse(ImVec2(q.x + 6, q.y));  // past the threshold, under half a snap step on the ground
    ui.frame(draw);
    ui.setMouseButton(0, false);
    ui.frame(draw);
    EXPECT_EQ(editor.undoStack.size(), start);
    EXPECT_TRUE(near(partNamed("Workspace.Q").CFrame.position, {8, 1, 0}));

    // The Rotate tool selects but never drags.
    context.tool = studio::EditTool::Rotate;
    editor.clearSelection();
    ui.drag(q, ImVec2(q.x + 80, q.y + 30), draw, 6);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Q"}));
    EXPECT_EQ(editor.undoStack.size(), start);
    EXPECT_TRUE(near(partNamed("Workspace.Q").CFrame.position, {8, 1, 0}));
}

TEST_F(ViewportInput, LookDragKeepsPitchWithinLimits) {
    ui.frame(draw);
    ui.moveMouse(ImVec2(450, 300));
    ui.frame(draw);
    ui.setMouseButton(1, true);
    ui.frame(draw);
    for (int step = 1; step <= 5; ++step) {
        ui.moveMouse(ImVec2(450, 300 + step * 2000.0f));
        ui.frame(draw);
    }
    EXPECT_EQ(viewport.camera.pitch, -1.55);
    ui.moveMouse(ImVec2(450, -50000));
    ui.frame(draw);
    EXPECT_EQ(viewport.camera.pitch, 1.55);
    ui.setMouseButton(1, false);
    ui.frame(draw);
    EXPECT_FALSE(viewport.lookDragging);
}

TEST_F(ViewportInput, WheelPanAndFlyKeysMoveTheCamera) {
    ui.frame(draw);
    const ImVec2 middle(450, 300);
    ui.moveMouse(middle);
    ui.frame(draw);
    const brivel::Mat3 rotation = viewport.camera.rotation();
    const Vec3 forward = rotation.column(2) * -1;

    // A wheel step forward moves 6 studs along the view, a quarter of that with Shift.
    Vec3 before = viewport.camera.position;
    ui.scrollWheel(1);
    ui.frame(draw);
    EXPECT_TRUE(near(viewport.camera.position - before, forward * 6, 1e-6));
    before = viewport.camera.position;
    ui.setModifiers(false, true);
    ui.scrollWheel(-1);
    ui.frame(draw);
    EXPECT_TRUE(near(viewport.camera.position - before, forward * -1.5, 1e-6));
    ui.setModifiers(false);

    // Panning with the middle button follows the mouse, faster the higher the camera.
    before = viewport.camera.position;
    const double k = 0.002 * before.y + 0.05;
    ui.setMouseButton(2, true);
    ui.frame(draw);
    ui.moveMouse(ImVec2(middle.x + 10, middle.y));
    ui.frame(draw);
    ui.setMouseButton(2, false);
    ui.frame(draw);
    EXPECT_TRUE(near(viewport.camera.position - before, rotation.column(0) * (-10 * k), 1e-6));

    // W flies forward at the camera speed while the window has focus; not with Ctrl held.
    settings.cameraSpeed = 30;
    ui.click(ImVec2(450, 40), draw);  // focus the window on empty sky
    before = viewport.camera.position;
    ui.setKey(GLFW_KEY_W, true);
    ui.frame(draw);
    EXPECT_TRUE(near(viewport.camera.position - before, forward * (30.0 / 60.0), 1e-4));
    before = viewport.camera.position;
    ui.setModifiers(true);
    ui.frame(draw);
    EXPECT_TRUE(near(viewport.camera.position, before));
    ui.setModifiers(false);
    ui.setKey(GLFW_KEY_W, false);
    ui.frame(draw);
}

// --- Gizmos, driven by rays as the frame would pass them ---

class ViewportGizmo : public ViewportScene {
protected:
    void SetUp() override {
        ViewportScene::SetUp();
        look({0, 24, 48}, 0, -0.4);
    }

    // One drag of `handle` from one mouse ray to the next, as one gesture.
    void dragHandle(Handle handle, const Vec3& fromOrigin, const Vec3& fromDir, const Vec3& toOrigin, const Vec3& toDir) {
        viewport.beginGizmoDrag(context, handle, fromOrigin, fromDir);
        viewport.updateGizmoDrag(context, toOrigin, toDir);
        viewport.endDrag(context);
    }

    brivel::BasePart& part(const std::string& name) { return asPart(editor.findByFullName("Workspace." + name)); }
};

// A ray looking along -Z (or -X for the Z axis) whose closest point on the world axis through the
// origin lies at parameter s.
void axisRay(int axis, double s, Vec3& origin, Vec3& dir) {
    if (axis == 2) {
        origin = {50, 0, s};
        dir = {-1, 0, 0};
    } else {
        origin = axis == 0 ? Vec3{s, 0, 50} : Vec3{0, s, 50};
        dir = {0, 0, -1};
    }
}

TEST_F(ViewportGizmo, MoveAlongEachAxisWithAndWithoutSnapping) {
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    struct Row {
        double snap;
        double pull;
        double moved;
    };
    const Row rows[] = {{1, 0.4, 0}, {1, 0.6, 1}, {1, -1.5, -2}, {0, 0.6, 0.6}, {0.5, 0.7, 0.5}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const Row& row : rows) {
            SCOPED_TRACE("axis " + std::to_string(axis) + " pull " + std::to_string(row.pull));
            SetUp();
            addPart("Block", {0, 0, 0}, {2, 2, 2});
            editor.select(workspace->findFirstChild("Block"), false);
            settings.moveSnap = row.snap;
            Vec3 fromOrigin, fromDir, toOrigin, toDir;
            axisRay(axis, 0, fromOrigin, fromDir);
            axisRay(axis, row.pull, toOrigin, toDir);
            dragHandle(static_cast<Handle>(1 + axis), fromOrigin, fromDir, toOrigin, toDir);
            EXPECT_TRUE(near(part("Block").CFrame.position, axes[axis] * row.moved, 1e-9));
            if (row.moved == 0) {
                EXPECT_TRUE(editor.undoStack.empty());
                continue;
            }
            ASSERT_EQ(editor.undoStack.size(), 1u);
            EXPECT_EQ(editor.undoStack.back().name, "Move");
            ASSERT_TRUE(editor.undo());
            EXPECT_TRUE(near(part("Block").CFrame.position, {0, 0, 0}));
        }
    }
}

TEST_F(ViewportGizmo, RotateAboutEachAxisTurnsTheSelectionRigidly) {
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The ring's in-plane axes, first and second, as the angle is measured.
    const Vec3 firsts[3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    const Vec3 seconds[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    struct Row {
        double snap;
        double fromDegrees;
        double toDegrees;
        double turned;
    };
    // 170 to 190 crosses from 180 to -180 without a jump.
    const Row rows[] = {{15, 0, 22, 15}, {15, 0, 23, 30}, {0, 0, 22, 22}, {0, 170, 190, 20}, {0, 190, 170, -20}, {15, 10, 17, 0}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const Row& row : rows) {
            SCOPED_TRACE("axis " + std::to_string(axis) + " to " + std::to_string(row.toDegrees));
            SetUp();
            addPart("A", {0, 0, 0}, {1, 1, 1}).setCFrame(brivel::CFrame::fromPosition(firsts[axis] * 2));
            addPart("B", {0, 0, 0}, {1, 1, 1}).setCFrame(brivel::CFrame::fromPosition(firsts[axis] * -2));
            editor.setSelection({workspace->findFirstChild("A"), workspace->findFirstChild("B")});
            settings.rotateSnap = row.snap;
            auto ray = [&](double degrees, Vec3& origin, Vec3& dir) {
                const double a = degrees * kPi / 180;
                origin = firsts[axis] * (3 * std::cos(a)) + seconds[axis] * (3 * std::sin(a)) + axes[axis] * 50;
                dir = axes[axis] * -1;
            };
            Vec3 fromOrigin, fromDir, toOrigin, toDir;
            ray(row.fromDegrees, fromOrigin, fromDir);
            ray(row.toDegrees, toOrigin, toDir);
            dragHandle(static_cast<Handle>(4 + axis), fromOrigin, fromDir, toOrigin, toDir);
            const brivel::Mat3 q = brivel::Mat3::fromAxisAngle(axes[axis], row.turned * kPi / 180);
            EXPECT_TRUE(near(part("A").CFrame.position, q * (firsts[axis] * 2), 1e-9));
            EXPECT_TRUE(near(part("B").CFrame.position, q * (firsts[axis] * -2), 1e-9));
            EXPECT_TRUE(near(part("A").CFrame.rotation.column(1), q.column(1), 1e-9));
            EXPECT_EQ(editor.undoStack.size(), row.turned == 0 ? 0u : 1u);
            if (row.turned != 0) {
                EXPECT_EQ(editor.undoStack.back().name, "Rotate");
            }
        }
    }
}

TEST_F(ViewportGizmo, ScaleEachFaceKeepsTheOppositeFace) {
    struct Row {
        Handle handle;
        double snap;
        double pull;    // how far the mouse's point moves outwards along the handle
        double length;  // the part's new size on that axis
    };
    const Row rows[] = {
        {Handle::ScaleXPos, 1, 0.6, 5},   {Handle::ScaleXPos, 0, 0.6, 4.6},  {Handle::ScaleXNeg, 1, 0.4, 4},
        {Handle::ScaleXNeg, 1, 1.6, 6},   {Handle::ScaleYPos, 1, 1, 3},      {Handle::ScaleYNeg, 0, -0.5, 1.5},
        {Handle::ScaleYNeg, 1, -10, 0.05}, {Handle::ScaleZPos, 0, 2.25, 4.25}, {Handle::ScaleZNeg, 1, -0.6, 1},
    };
    const Vec3 startSize{4, 2, 2};
    for (const Row& row : rows) {
        const int value = static_cast<int>(row.handle);
        const int axis = (value - 7) / 2;
        const double sign = (value - 7) % 2 == 0 ? 1 : -1;
        SCOPED_TRACE("handle " + std::to_string(value) + " pull " + std::to_string(row.pull));
        SetUp();
        addPart("Block", {0, 0, 0}, startSize);
        editor.select(workspace->findFirstChild("Block"), false);
        settings.moveSnap = row.snap;
        const double half = (axis == 0 ? startSize.x : axis == 1 ? startSize.y : startSize.z) / 2;
        // The handle's line runs along the face's outward normal through the part's centre.
        Vec3 fromOrigin, fromDir, toOrigin, toDir;
        axisRay(axis, sign * half, fromOrigin, fromDir);
        axisRay(axis, sign * (half + row.pull), toOrigin, toDir);
        dragHandle(row.handle, fromOrigin, fromDir, toOrigin, toDir);
        const brivel::BasePart& block = part("Block");
        const double size = axis == 0 ? block.Size.x : axis == 1 ? block.Size.y : block.Size.z;
        EXPECT_NEAR(size, row.length, 1e-9);
        const double centre = axis == 0 ? block.CFrame.position.x : axis == 1 ? block.CFrame.position.y : block.CFrame.position.z;
        // The opposite face stays where it was.
        EXPECT_NEAR(centre - sign * size / 2, -sign * half, 1e-9);
        EXPECT_EQ(editor.undoStack.size(), row.length == half * 2 ? 0u : 1u);
        if (!editor.undoStack.empty()) {
            EXPECT_EQ(editor.undoStack.back().name, "Scale");
        }
    }
}

// A gizmo drag that moved, turned or resized the part and brought it back leaves no step.
TEST_F(ViewportGizmo, ADragThatEndsWhereItStartedLeavesNoStep) {
    const struct {
        Handle handle;
        double out;  // the axis parameter (move, scale) or the angle in degrees (rotate) reached
        double back;
    } rows[] = {{Handle::MoveX, 3, 0}, {Handle::MoveY, -2, 0}, {Handle::RotateY, 40, 0}, {Handle::ScaleXPos, 3, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.handle));
        SetUp();
        addPart("Block", {0, 0, 0}, {2, 2, 2});
        editor.select(workspace->findFirstChild("Block"), false);
        settings.moveSnap = 1;
        settings.rotateSnap = 0;
        const brivel::CFrame startFrame = part("Block").CFrame;
        const auto ray = [&](double at, Vec3& origin, Vec3& dir) {
            if (row.handle == Handle::RotateY) {
                const double a = at * kPi / 180;
                origin = Vec3{0, 0, 3 * std::cos(a)} + Vec3{3 * std::sin(a), 0, 0} + Vec3{0, 50, 0};
                dir = {0, -1, 0};
            } else {
                axisRay(row.handle == Handle::MoveY ? 1 : 0, at, origin, dir);
            }
        };
        Vec3 origin, dir;
        ray(row.back, origin, dir);
        viewport.beginGizmoDrag(context, row.handle, origin, dir);
        ray(row.out, origin, dir);
        viewport.updateGizmoDrag(context, origin, dir);
        ASSERT_TRUE(viewport.dragMoved);
        ray(row.back, origin, dir);
        viewport.updateGizmoDrag(context, origin, dir);
        viewport.endDrag(context);
        EXPECT_TRUE(part("Block").CFrame == startFrame);
        EXPECT_EQ(part("Block").Size, (Vec3{2, 2, 2}));
        EXPECT_TRUE(editor.undoStack.empty());
    }
}

TEST_F(ViewportGizmo, HandlesAreHitWhereTheyAreDrawn) {
    addPart("Block", {0, 0, 0}, {2, 2, 2});
    addPart("Other", {10, 0, 0}, {2, 2, 2});
    editor.select(workspace->findFirstChild("Block"), false);
    const double m = std::max(0.16 * (Vec3{} - viewport.viewPosition).length(), 2.0);
    ImVec2 tip;

    context.tool = studio::EditTool::Move;
    ASSERT_TRUE(viewport.project(Vec3{m, 0, 0}, tip));
    EXPECT_EQ(viewport.hitHandle(context, tip), Handle::MoveX);
    ASSERT_TRUE(viewport.project(Vec3{0, m, 0}, tip));
    EXPECT_EQ(viewport.hitHandle(context, tip), Handle::MoveY);
    EXPECT_EQ(viewport.hitHandle(context, ImVec2(5, 5)), Handle::None);

    context.tool = studio::EditTool::Rotate;
    ASSERT_TRUE(viewport.project(Vec3{0.9 * m, 0, 0}, tip));  // on the Y and Z rings; Y is tested first
    EXPECT_EQ(viewport.hitHandle(context, tip), Handle::RotateY);

    context.tool = studio::EditTool::Scale;
    ASSERT_TRUE(viewport.project(Vec3{1 + m / 4, 0, 0}, tip));
    EXPECT_EQ(viewport.hitHandle(context, tip), Handle::ScaleXPos);
    // Two parts: no scale handles.
    editor.toggleSelect(workspace->findFirstChild("Other"));
    EXPECT_EQ(viewport.hitHandle(context, tip), Handle::None);
    // A model holding one part counts as one part.
    InstancePtr group = make("Model", "Group", workspace);
    workspace->findFirstChild("Block")->setParent(group);
    editor.select(group, false);
    EXPECT_EQ(viewport.hitHandle(context, tip), Handle::ScaleXPos);
    // Nothing selected: nothing to hit.
    editor.clearSelection();
    EXPECT_EQ(viewport.hitHandle(context, tip), Handle::None);
}

TEST_F(ViewportGizmo, ADraggedPartThatGoesAwayFreezesTheDrag) {
    addPart("Block", {0, 0, 0}, {2, 2, 2});
    addPart("Other", {4, 0, 0}, {2, 2, 2});
    editor.setSelection({workspace->findFirstChild("Block"), workspace->findFirstChild("Other")});
    settings.moveSnap = 0;
    Vec3 origin, dir;
    axisRay(0, 0, origin, dir);
    viewport.beginGizmoDrag(context, Handle::MoveX, origin, dir);
    axisRay(0, 1, origin, dir);
    viewport.updateGizmoDrag(context, origin, dir);
    EXPECT_TRUE(near(part("Block").CFrame.position, {1, 0, 0}));
    workspace->findFirstChild("Other")->destroy();
    axisRay(0, 3, origin, dir);
    viewport.updateGizmoDrag(context, origin, dir);
    EXPECT_TRUE(near(part("Block").CFrame.position, {1, 0, 0}));
    viewport.endDrag(context);
    EXPECT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(viewport.dragHandle, Handle::None);
    EXPECT_TRUE(viewport.dragParts.empty());
}

}  // namespace
}  // namespace viewporttest
