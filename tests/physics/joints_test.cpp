#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "classes/JointInstance.h"
#include "classes/WeldConstraint.h"
#include "physics_test_support.h"

namespace brivel {
namespace {

using testing::kStep;
using testing::PhysicsScene;

template <class T = Weld>
std::shared_ptr<T> join(PhysicsScene& scene, const std::shared_ptr<BasePart>& part0, const std::shared_ptr<BasePart>& part1,
                        const CFrame& c0 = {}, const CFrame& c1 = {}) {
    auto joint = std::make_shared<T>();
    joint->Part0 = part0;
    joint->Part1 = part1;
    joint->C0 = c0;
    joint->C1 = c1;
    joint->setParent(scene.workspace.shared_from_this());
    return joint;
}

std::shared_ptr<WeldConstraint> weldInPlace(PhysicsScene& scene, const std::shared_ptr<BasePart>& part0,
                                            const std::shared_ptr<BasePart>& part1) {
    auto weld = std::make_shared<WeldConstraint>();
    weld->Part0 = part0;
    weld->Part1 = part1;
    weld->captureOffset();
    weld->setParent(scene.workspace.shared_from_this());
    return weld;
}

void expectFrameNear(const CFrame& a, const CFrame& b, double tolerance) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.rotation.m[i], b.rotation.m[i], tolerance);
    EXPECT_NEAR(a.position.x, b.position.x, tolerance);
    EXPECT_NEAR(a.position.y, b.position.y, tolerance);
    EXPECT_NEAR(a.position.z, b.position.z, tolerance);
}

TEST(Joints, WeldedAssemblyFallsAsOneBody) {
    PhysicsScene scene;
    scene.floor(0);
    // Overlapping parts: joined parts must not push each other apart.
    auto a = scene.add(Vec3{2, 2, 2}, Vec3{0, 10, 0});
    auto b = scene.add(Vec3{2, 2, 2}, Vec3{1.5, 10.5, 0});
    weldInPlace(scene, a, b);
    const CFrame relative = a->CFrame.inverse() * b->CFrame;
    scene.run(0.3);
    EXPECT_LT(a->CFrame.position.y, 9);
    expectFrameNear(a->CFrame.inverse() * b->CFrame, relative, 0.02);
    scene.run(3);
    expectFrameNear(a->CFrame.inverse() * b->CFrame, relative, 0.02);
    EXPECT_GT(std::min(a->CFrame.position.y, b->CFrame.position.y), 0.8) << "rests on the floor";
    EXPECT_LT(std::min(a->CFrame.position.y, b->CFrame.position.y), 2.5);
}

TEST(Joints, PartsHangingFromAnchoredPartsArePlacedByTheirJoints) {
    PhysicsScene scene;
    auto anchor = scene.add(Vec3{2, 2, 2}, Vec3{0, 10, 0}, true);
    auto a = scene.add(Vec3{1, 1, 1}, Vec3{0, 0, 0});
    auto b = scene.add(Vec3{1, 1, 1}, Vec3{0, 0, 0});
    auto weld = join(scene, anchor, a, CFrame::fromPosition(Vec3{0, -2, 0}), CFrame::fromPosition(Vec3{1, 0, 0}));
    join(scene, b, a, CFrame::fromPosition(Vec3{0, 3, 0}));  // backwards: a is Part1
    scene.run(0.5);
    EXPECT_NEAR(a->CFrame.position.x, -1, 1e-9);
    EXPECT_NEAR(a->CFrame.position.y, 8, 1e-9);
    // b hangs from a through the inverse of its joint, placed after a in the same pass.
    EXPECT_NEAR(b->CFrame.position.y, 5, 1e-9);
    EXPECT_FALSE(scene.world.isAwake(*a)) << "held parts are static";

    weld->C0 = CFrame::fromPosition(Vec3{0, -4, 0});
    scene.world.step(kStep);
    EXPECT_NEAR(a->CFrame.position.y, 6, 1e-9);
    EXPECT_NEAR(b->CFrame.position.y, 3, 1e-9);

    // Released, both fall together (b is still joined to a, now as a constraint).
    weld->Enabled = false;
    scene.run(0.5);
    EXPECT_LT(a->CFrame.position.y, 0);
    EXPECT_NEAR(a->CFrame.position.y - b->CFrame.position.y, 3, 0.05);
}

TEST(Joints, Motor6DTransformTurnsPart1) {
    PhysicsScene scene;
    auto root = scene.add(Vec3{2, 2, 1}, Vec3{0, 5, 0}, true);
    auto arm = scene.add(Vec3{1, 2, 1}, Vec3{0, 0, 0});
    auto motor = join<Motor6D>(scene, root, arm, CFrame::fromPosition(Vec3{1.5, 0.5, 0}), CFrame::fromPosition(Vec3{0, 0.5, 0}));
    scene.world.step(kStep);
    EXPECT_NEAR(arm->CFrame.position.y, 5, 1e-9);
    motor->Transform = CFrame::fromAxisAngle(Vec3{0, 0, 1}, std::numbers::pi / 2);
    scene.world.solveJoints();
    // Turned a quarter about the shoulder at (1.5, 5.5): the arm's centre swings out along +X.
    EXPECT_NEAR(arm->CFrame.position.x, 2.0, 1e-9);
    EXPECT_NEAR(arm->CFrame.position.y, 5.5, 1e-9);
}

TEST(Joints, BreakingAJointReleasesThePart) {
    PhysicsScene scene;
    auto anchor = scene.add(Vec3{2, 2, 2}, Vec3{0, 10, 0}, true);
    auto hanging = scene.add(Vec3{1, 1, 1}, Vec3{0, 8, 0});
    auto weld = weldInPlace(scene, anchor, hanging);
    scene.run(0.5);
    EXPECT_NEAR(hanging->CFrame.position.y, 8, 1e-9);
    weld->destroy();
    scene.run(0.5);
    EXPECT_LT(hanging->CFrame.position.y, 0);
}

TEST(Joints, InactiveJointsJoinNothing) {
    PhysicsScene scene;
    auto anchor = scene.add(Vec3{2, 2, 2}, Vec3{0, 10, 0}, true);
    auto uncaptured = scene.add(Vec3{1, 1, 1}, Vec3{0, 8, 0});
    auto constraint = std::make_shared<WeldConstraint>();
    constraint->Part0 = anchor;
    constraint->Part1 = uncaptured;
    constraint->setParent(scene.workspace.shared_from_this());
    auto selfJoined = scene.add(Vec3{1, 1, 1}, Vec3{5, 8, 0});
    join(scene, selfJoined, selfJoined);
    auto halfJoined = scene.add(Vec3{1, 1, 1}, Vec3{-5, 8, 0});
    join(scene, halfJoined, nullptr);
    scene.run(0.5);
    EXPECT_LT(uncaptured->CFrame.position.y, 0);
    EXPECT_LT(selfJoined->CFrame.position.y, 0);
    EXPECT_LT(halfJoined->CFrame.position.y, 0);
}

TEST(Joints, ConstraintIsRebuiltWhenABodyIs) {
    PhysicsScene scene;
    scene.workspace.Gravity = 0;
    auto a = scene.add(Vec3{1, 1, 1}, Vec3{0, 0, 0});
    auto b = scene.add(Vec3{1, 1, 1}, Vec3{3, 0, 0});
    weldInPlace(scene, a, b);
    scene.world.step(kStep);
    b->setSize(Vec3{2, 1, 1});  // a new body for b
    scene.world.step(kStep);
    const CFrame relative = a->CFrame.inverse() * b->CFrame;
    for (auto& part : {a, b}) {
        part->AssemblyLinearVelocity = Vec3{0, 10, 0};
        part->firePropertyChanged("AssemblyLinearVelocity");
    }
    a->AssemblyAngularVelocity = Vec3{0, 0, 3};
    a->firePropertyChanged("AssemblyAngularVelocity");
    scene.run(0.5);
    EXPECT_GT(b->CFrame.position.y, 1) << "b still follows a";
    expectFrameNear(a->CFrame.inverse() * b->CFrame, relative, 0.02);
    // Destroying one part drops the constraint with the body, in the same call: b then moves on
    // by itself, straight, no longer swung about a.
    a->destroy();
    b->AssemblyLinearVelocity = Vec3{5, 0, 0};
    b->AssemblyAngularVelocity = Vec3{};
    b->firePropertyChanged("AssemblyLinearVelocity");
    const Vec3 from = b->CFrame.position;
    scene.run(0.5);
    EXPECT_NEAR(b->CFrame.position.x - from.x, 2.5, 0.1);
    EXPECT_NEAR(b->CFrame.position.y, from.y, 1e-3);
    EXPECT_NEAR(b->AssemblyAngularVelocity.length(), 0, 1e-3);
}

TEST(Joints, TheFirstJointListedPlacesAPart) {
    // Several enabled joints could place P from the same anchored part: the one found first in
    // the order the joints came into the Workspace does, every time.
    for (int run = 0; run < 8; ++run) {
        PhysicsScene scene;
        auto anchor = scene.add(Vec3{1, 1, 1}, Vec3{0, 0, 0}, true);
        // Unrelated parts and joints shift the addresses from run to run.
        std::vector<std::shared_ptr<Part>> filler;
        for (int i = 0; i < run; ++i) filler.push_back(scene.add(Vec3{1, 1, 1}, Vec3{50.0 + i * 2, 0, 0}, true));
        auto p = scene.add(Vec3{1, 1, 1}, Vec3{0, 50, 0});
        for (double x : {10.0, 20.0, 30.0}) join(scene, anchor, p, CFrame::fromPosition(Vec3{x, 0, 0}));
        // The same from the other end: Part1 anchored, placing Part0 backwards.
        auto back = scene.add(Vec3{1, 1, 1}, Vec3{0, 60, 0});
        for (double x : {-10.0, -20.0, -30.0}) join(scene, back, anchor, CFrame::fromPosition(Vec3{-x, 0, 0}));
        scene.world.step(kStep);
        EXPECT_NEAR(p->CFrame.position.x, 10, 1e-9) << "run " << run;
        EXPECT_NEAR(back->CFrame.position.x, -10, 1e-9) << "run " << run;
    }
}

}  // namespace
}  // namespace brivel
