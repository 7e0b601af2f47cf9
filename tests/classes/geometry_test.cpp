// Bounding boxes, pivots and moves of models, and the character-part test.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/BasePart.h"
#include "core/Model.h"
#include "world_test_support.h"

namespace brivel {
namespace {

using testing::ChangeLog;
using testing::expectNear;
using testing::make;

std::shared_ptr<Part> addPart(const std::shared_ptr<Instance>& parent, const CFrame& frame, const Vec3& size) {
    auto part = make<Part>("Part");
    part->setCFrame(frame);
    part->setSize(size);
    part->setParent(parent);
    return part;
}

TEST(ModelGeometry, EmptyModelHasNoExtentAndDoesNotMove) {
    auto model = make<Model>("Model");
    auto folder = make<Instance>("Folder");
    folder->setParent(model);
    CFrame frame = CFrame::fromPosition({1, 1, 1});
    Vec3 size{9, 9, 9};
    model->getBoundingBox(frame, size);
    EXPECT_EQ(frame, CFrame{});
    EXPECT_EQ(size, Vec3{});
    EXPECT_EQ(model->getPivot(), CFrame{});
    model->pivotTo(CFrame::fromPosition({10, 0, 0}));
    EXPECT_EQ(model->getPivot(), CFrame{});
}

TEST(ModelGeometry, BoxEnclosesEveryCornerOfNestedParts) {
    auto model = make<Model>("Model");
    auto inner = make<Model>("Model");
    inner->setParent(model);
    addPart(model, CFrame::fromPosition({0, 0, 0}), {2, 2, 2});
    // A block turned a quarter about Z swaps its X and Y extents.
    addPart(inner, CFrame::fromAxisAngle({0, 0, 1}, M_PI / 2) * CFrame{}, {4, 2, 2}).get()->setPosition({10, 0, 0});
    // A ball measures by its smallest axis.
    auto ball = addPart(inner, CFrame::fromPosition({0, -10, 0}), {2, 8, 8});
    ball->Shape = BasePart::ShapeBall;

    std::vector<std::shared_ptr<BasePart>> parts;
    collectParts(*model, parts);
    EXPECT_EQ(parts.size(), 3u);

    CFrame frame;
    Vec3 size;
    model->getBoundingBox(frame, size);
    // x: -1 .. 11, y: -11 .. 2, z: -1 .. 1
    expectNear(size, {12, 13, 2});
    expectNear(frame.position, {5, -4.5, 0});
    EXPECT_EQ(frame.rotation, Mat3::identity());
    expectNear(model->getPivot().position, {5, -4.5, 0});
}

TEST(ModelGeometry, BoxFollowsThePrimaryPartAxes) {
    auto model = make<Model>("Model");
    const CFrame turned = CFrame::fromAxisAngle({0, 1, 0}, M_PI / 4);
    auto a = addPart(model, turned, {2, 2, 2});
    auto b = addPart(model, turned * CFrame::fromPosition({4, 0, 0}), {2, 2, 2});
    model->PrimaryPart = a;
    CFrame frame;
    Vec3 size;
    model->getBoundingBox(frame, size);
    expectNear(size, {6, 2, 2});
    expectNear(frame, turned * CFrame::fromPosition({2, 0, 0}));
    EXPECT_EQ(model->getPivot(), a->CFrame);

    // A primary part that is gone counts as none: the box is world-aligned again.
    model->PrimaryPart.reset();
    model->getBoundingBox(frame, size);
    EXPECT_EQ(frame.rotation, Mat3::identity());
    const double spread = 4 * std::sqrt(0.5) + 2 * std::sqrt(2.0);
    expectNear(size, {spread, 2, spread});
}

TEST(ModelGeometry, PivotToMovesEveryPartRigidly) {
    auto model = make<Model>("Model");
    auto a = addPart(model, CFrame::fromPosition({1, 2, 3}), {2, 2, 2});
    auto b = addPart(model, CFrame::fromAxisAngle({1, 0, 0}, 0.3) * CFrame{}, {1, 4, 1});
    b->setPosition({5, 2, 3});
    model->PrimaryPart = a;
    const CFrame relative = a->CFrame.inverse() * b->CFrame;
    ChangeLog logB(*b);

    const CFrame target = CFrame::fromAxisAngle({0, 1, 0}, 1.1) * CFrame{};
    CFrame placed = target;
    placed.position = {-20, 7, 4};
    model->pivotTo(placed);
    expectNear(a->CFrame, placed);
    expectNear(a->CFrame.inverse() * b->CFrame, relative);
    EXPECT_EQ(logB.names, (std::vector<std::string>{"CFrame", "Position", "Orientation"}));

    // Without a primary part the world-aligned box centre is the pivot.
    model->PrimaryPart.reset();
    const CFrame before = model->getPivot();
    model->pivotTo(CFrame::fromPosition(before.position + Vec3{0, 100, 0}));
    expectNear(model->getPivot().position, before.position + Vec3{0, 100, 0}, 1e-6);
    expectNear(a->CFrame.inverse() * b->CFrame, relative);

    EXPECT_THROW(model->pivotTo(CFrame::fromPosition({NAN, 0, 0})), ScriptError);

    // A finite target whose move takes one part past what single precision holds moves no part.
    model->PrimaryPart = a;
    a->setPosition({0, 0, 0});
    b->setPosition({3e38, 0, 0});
    const CFrame aBefore = a->CFrame;
    const CFrame bBefore = b->CFrame;
    EXPECT_THROW(model->pivotTo(CFrame::fromPosition({3e38, 0, 0})), ScriptError);
    EXPECT_TRUE(a->CFrame == aBefore);
    EXPECT_TRUE(b->CFrame == bBefore);
}

std::shared_ptr<Instance> makeHumanoid() { return make<Instance>("Humanoid"); }

TEST(CharacterParts, HumanoidWithinThreeLevelsMakesACharacterPart) {
    auto character = make<Model>("Model");
    makeHumanoid()->setParent(character);
    // Depth 1 to 3 below the character model counts; depth 4 does not.
    std::shared_ptr<Instance> parent = character;
    for (int depth = 1; depth <= 4; ++depth) {
        auto part = make<Part>("Part");
        part->setParent(parent);
        EXPECT_EQ(isCharacterPart(*part), depth <= 3) << "depth " << depth;
        auto folder = make<Instance>("Folder");
        folder->setParent(parent);
        parent = folder;
    }
    EXPECT_FALSE(isCharacterPart(*make<Part>("Part")));
}

TEST(CharacterParts, WorkspaceStopsTheWalk) {
    auto workspace = make<Instance>("Workspace");
    auto part = make<Part>("Part");
    part->setParent(workspace);
    EXPECT_FALSE(isCharacterPart(*part));
    // Even a humanoid beside the part does not count once the walk meets the workspace.
    makeHumanoid()->setParent(workspace);
    EXPECT_FALSE(isCharacterPart(*part));
}

}  // namespace
}  // namespace brivel
