#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/Log.h"
#include "physics/CollisionLayers.h"
#include "physics/SurfaceMaterials.h"
#include "physics_test_support.h"

namespace brivel {
namespace {

using testing::kStep;
using testing::PhysicsScene;

TEST(CollisionLayers, PairMatrix) {
    using L = ObjectLayer;
    struct Case {
        L a, b;
        bool collide;
    } cases[] = {
        {L::Static, L::Static, false},      {L::Static, L::Dynamic, true},    {L::Static, L::Sensor, true},
        {L::Static, L::NoCollision, false}, {L::Static, L::Rig, true},        {L::Dynamic, L::Dynamic, true},
        {L::Dynamic, L::Sensor, true},      {L::Dynamic, L::NoCollision, false}, {L::Dynamic, L::Rig, true},
        {L::Sensor, L::Sensor, false},      {L::Sensor, L::NoCollision, false}, {L::Sensor, L::Rig, true},
        {L::NoCollision, L::NoCollision, false}, {L::NoCollision, L::Rig, false}, {L::Rig, L::Rig, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layersCollide(c.a, c.b), c.collide) << int(c.a) << "-" << int(c.b);
        EXPECT_EQ(layersCollide(c.b, c.a), c.collide) << int(c.b) << "-" << int(c.a);
        EXPECT_EQ((collisionMaskOf(c.a) >> int(c.b)) & 1, c.collide ? 1u : 0u);
    }
    EXPECT_EQ(broadPhaseLayerOf(L::Static), 0);
    EXPECT_EQ(broadPhaseLayerOf(L::Rig), 1);
    EXPECT_FALSE(layerMeetsBroadPhase(L::NoCollision, 1));
    EXPECT_FALSE(layerMeetsBroadPhase(L::Static, 0));
    EXPECT_TRUE(layerMeetsBroadPhase(L::Sensor, 0));
    EXPECT_TRUE(characterCollidesWith(L::Static));
    EXPECT_TRUE(characterCollidesWith(L::Dynamic));
    EXPECT_FALSE(characterCollidesWith(L::Sensor));
    EXPECT_FALSE(characterCollidesWith(L::Rig));
}

TEST(SurfaceMaterials, TableAndCombination) {
    struct Case {
        int32_t material;
        float friction, restitution;
    } cases[] = {{512, 0.48f, 0.05f}, {848, 0.7f, 0.05f}, {1088, 0.4f, 0.05f}, {1280, 0.4f, 0.03f},
                 {1296, 0.5f, 0.02f}, {1312, 0.35f, 0.02f}, {1536, 0.02f, 0.05f}, {1568, 0.25f, 0.2f},
                 {256, 0.3f, 0.1f},   {1792, 0.3f, 0.1f},  {513, 0.3f, 0.1f},   {-16, 0.3f, 0.1f},
                 {99999, 0.3f, 0.1f}};
    for (const Case& c : cases) {
        float friction = -1, restitution = -1;
        materialFriction(c.material, friction, restitution);
        EXPECT_FLOAT_EQ(friction, c.friction) << c.material;
        EXPECT_FLOAT_EQ(restitution, c.restitution) << c.material;
    }
    EXPECT_FLOAT_EQ(combinedFriction(0.02f, 0.5f), 0.1f);
    EXPECT_FLOAT_EQ(combinedRestitution(0.2f, 0.05f), 0.2f);
}

TEST(PhysicsWorld, DroppedPartComesToRestOnAnchoredPart) {
    PhysicsScene scene;
    scene.floor(0);
    auto block = scene.add(Vec3{2, 2, 2}, Vec3{0, 6, 0});
    scene.run(3);
    EXPECT_NEAR(block->CFrame.position.y, 1.0, 0.05);
    EXPECT_NEAR(block->AssemblyLinearVelocity.length(), 0.0, 0.2);
    EXPECT_EQ(scene.world.bodyCount(), 2u);
}

TEST(PhysicsWorld, LayersDecideWhatFallsThroughTheFloor) {
    PhysicsScene scene;
    scene.floor(0);
    auto solid = scene.add(Vec3{2, 2, 2}, Vec3{-10, 3, 0});
    auto sensor = scene.add(Vec3{2, 2, 2}, Vec3{0, 3, 0});
    sensor->CanCollide = false;
    auto ghost = scene.add(Vec3{2, 2, 2}, Vec3{10, 3, 0});
    ghost->CanCollide = false;
    ghost->CanTouch = false;
    scene.run(1);
    EXPECT_NEAR(solid->CFrame.position.y, 1.0, 0.05);
    EXPECT_LT(sensor->CFrame.position.y, -10);
    EXPECT_LT(ghost->CFrame.position.y, -10);
}

TEST(PhysicsWorld, WedgeBalancesOverItsCentreOfMass) {
    // A wedge's mass sits towards its high side (+Z), a third of the way from the centre.
    for (double ridgeZ : {1.0 / 3, 0.0}) {
        PhysicsScene scene;
        scene.add(Vec3{4, 1, 0.4}, Vec3{0, -0.5, ridgeZ}, true);
        auto wedge = scene.add<WedgePart>(Vec3{2, 2, 2}, Vec3{0, 1.0, 0});
        scene.run(2);
        const double tilt = std::acos(std::clamp(wedge->CFrame.upVector().y, -1.0, 1.0));
        if (ridgeZ > 0) {
            EXPECT_LT(tilt, 0.1) << "balanced on a ridge under its centre of mass";
        } else {
            EXPECT_GT(tilt, 0.5) << "tips over a ridge under its geometric centre";
            EXPECT_GT(wedge->CFrame.position.z, 0.2) << "towards the heavy side";
        }
    }
}

TEST(PhysicsWorld, SlidingDistanceFollowsCombinedFriction) {
    // A block pushed along the floor stops after v^2 / (2 mu g), mu = sqrt(mu1 * mu2).
    struct Case {
        int32_t block, floor;
        double mu;
    } cases[] = {{256, 256, 0.3}, {816, 816, 0.7}, {1536, 816, std::sqrt(0.02 * 0.7)}, {512, 1296, std::sqrt(0.48 * 0.5)}};
    for (const Case& c : cases) {
        PhysicsScene scene;
        scene.workspace.Gravity = 50;
        auto floor = scene.floor(0, 2000);
        floor->Material = c.floor;
        auto block = scene.add(Vec3{2, 2, 2}, Vec3{0, 1, 0});
        block->Material = c.block;
        scene.run(0.2);
        const double speed = 20;
        block->AssemblyLinearVelocity = Vec3{speed, 0, 0};
        block->firePropertyChanged("AssemblyLinearVelocity");
        const double start = block->CFrame.position.x;
        scene.run(12);
        const double expected = speed * speed / (2 * c.mu * 50);
        EXPECT_NEAR(block->CFrame.position.x - start, expected, expected * 0.15 + 0.2) << c.block << " on " << c.floor;
        EXPECT_NEAR(block->AssemblyLinearVelocity.x, 0, 0.2);
    }
}

TEST(PhysicsWorld, BounceHeightFollowsTheLargerRestitution) {
    // A ball bounces back with e times its impact speed (to e^2 of its drop height), e = max(e1, e2).
    struct Case {
        int32_t ball, floor;
        double e;
    } cases[] = {{1568, 816, 0.2}, {816, 1568, 0.2}, {256, 256, 0.1}, {1296, 1312, 0.02}};
    for (const Case& c : cases) {
        PhysicsScene scene;
        auto floor = scene.floor(0);
        floor->Material = c.floor;
        auto ball = std::make_shared<Part>();
        ball->Shape = BasePart::ShapeBall;
        ball->setSize(Vec3{1, 1, 1});
        ball->Material = c.ball;
        ball->setCFrame(CFrame::fromPosition(Vec3{0, 10.5, 0}));
        ball->setParent(scene.workspace.shared_from_this());
        double impact = 0, rebound = 0;
        for (int i = 0; i < 120 && rebound <= 0; ++i) {
            const double before = ball->AssemblyLinearVelocity.y;
            scene.world.step(kStep);
            if (ball->AssemblyLinearVelocity.y > 0) {
                impact = -before;
                rebound = ball->AssemblyLinearVelocity.y;
            }
        }
        ASSERT_GT(impact, 40) << c.ball << " on " << c.floor;
        const double g = scene.workspace.Gravity;
        const double dropHeight = impact * impact / (2 * g);
        const double bounceHeight = rebound * rebound / (2 * g);
        EXPECT_NEAR(bounceHeight / dropHeight, c.e * c.e, c.e * c.e * 0.3) << c.ball << " on " << c.floor;
    }
}

TEST(PhysicsWorld, GravityFollowsTheWorkspace) {
    PhysicsScene scene;
    auto block = scene.add(Vec3{1, 1, 1}, Vec3{0, 100, 0});
    scene.workspace.Gravity = 0;
    scene.run(1);
    EXPECT_NEAR(block->CFrame.position.y, 100, 1e-6);
    scene.workspace.Gravity = 20;
    scene.run(1);
    EXPECT_NEAR(block->CFrame.position.y, 100 - 0.5 * 20, 0.5);
    // A gravity that is not a number is ignored: the last one stays.
    scene.workspace.Gravity = std::nan("");
    scene.run(0.5);
    EXPECT_TRUE(std::isfinite(block->CFrame.position.y));
    EXPECT_NEAR(block->AssemblyLinearVelocity.y, -20 * 1.5, 2.0) << "less a little damping";
}

TEST(PhysicsWorld, FastSmallBallDoesNotPassThroughThinWall) {
    PhysicsScene scene;
    scene.workspace.Gravity = 0;
    scene.add(Vec3{0.2, 20, 20}, Vec3{10, 0, 0}, true);
    auto ball = std::make_shared<Part>();
    ball->Shape = BasePart::ShapeBall;
    ball->setSize(Vec3{0.5, 0.5, 0.5});
    ball->AssemblyLinearVelocity = Vec3{1500, 0, 0};
    ball->setParent(scene.workspace.shared_from_this());
    scene.run(0.5);
    EXPECT_LT(ball->CFrame.position.x, 10);
    EXPECT_LE(ball->AssemblyLinearVelocity.length(), 2000 + 1e-3);
}

TEST(PhysicsWorld, AnchoringAndUnanchoringMidRun) {
    PhysicsScene scene;
    auto block = scene.add(Vec3{1, 1, 1}, Vec3{0, 100, 0});
    scene.run(0.5);
    const double falling = block->CFrame.position.y;
    EXPECT_LT(falling, 90);
    block->Anchored = true;
    block->firePropertyChanged("Anchored");
    scene.run(0.5);
    EXPECT_NEAR(block->CFrame.position.y, falling, 1e-9);
    // Unanchored, it starts again from the velocity the part holds.
    block->AssemblyLinearVelocity = Vec3{0, 30, 0};
    block->Anchored = false;
    block->firePropertyChanged("Anchored");
    scene.world.step(kStep);
    EXPECT_GT(block->CFrame.position.y, falling);
    scene.run(1);
    EXPECT_LT(block->CFrame.position.y, falling);
}

TEST(PhysicsWorld, ScriptFramesMoveBodies) {
    PhysicsScene scene;
    scene.workspace.Gravity = 0;
    auto block = scene.add(Vec3{1, 1, 1}, Vec3{0, 10, 0});
    scene.run(0.1);
    block->setCFrame(CFrame::fromPosition(Vec3{5, 20, 5}));
    scene.world.step(kStep);
    EXPECT_NEAR(block->CFrame.position.x, 5, 1e-4);
    EXPECT_NEAR(block->CFrame.position.y, 20, 1e-4);

    // Moving an anchored support away wakes what sleeps on it.
    scene.workspace.Gravity = 196.2;
    auto support = scene.add(Vec3{4, 1, 4}, Vec3{0, 0, 0}, true);
    auto resting = scene.add(Vec3{1, 1, 1}, Vec3{0, 1, 0});
    scene.run(3);
    ASSERT_FALSE(scene.world.isAwake(*resting));
    const double restY = resting->CFrame.position.y;
    support->setCFrame(CFrame::fromPosition(Vec3{50, 0, 0}));
    scene.run(0.5);
    EXPECT_LT(resting->CFrame.position.y, restY - 5);
}

TEST(PhysicsWorld, SleepingAndWaking) {
    PhysicsScene scene;
    scene.floor(0);
    auto block = scene.add(Vec3{2, 2, 2}, Vec3{0, 1.5, 0});
    scene.world.step(kStep);
    EXPECT_TRUE(scene.world.isAwake(*block));
    scene.run(3);
    EXPECT_FALSE(scene.world.isAwake(*block));
    block->AssemblyLinearVelocity = Vec3{0, 40, 0};
    block->firePropertyChanged("AssemblyLinearVelocity");
    scene.world.step(kStep);
    EXPECT_TRUE(scene.world.isAwake(*block));
    EXPECT_GT(block->CFrame.position.y, 1.1);

    PhysicsScene awake(PhysicsWorldSettings{false});
    awake.floor(0);
    auto kept = awake.add(Vec3{2, 2, 2}, Vec3{0, 1.5, 0});
    awake.run(3);
    EXPECT_TRUE(awake.world.isAwake(*kept));
}

TEST(PhysicsWorld, NonFiniteVelocitiesNeverReachTheSimulation) {
    PhysicsScene scene;
    auto block = scene.add(Vec3{1, 1, 1}, Vec3{0, 10, 0});
    scene.world.step(kStep);
    block->AssemblyLinearVelocity = Vec3{std::nan(""), 0, 0};
    block->AssemblyAngularVelocity = Vec3{INFINITY, 0, 0};
    block->firePropertyChanged("AssemblyLinearVelocity");
    scene.run(0.2);
    EXPECT_TRUE(std::isfinite(block->CFrame.position.x));
    EXPECT_TRUE(std::isfinite(block->AssemblyLinearVelocity.x));
}

std::shared_ptr<Part> addCylinder(PhysicsScene& scene, const Vec3& size, const CFrame& frame, int32_t material = 256) {
    auto cylinder = std::make_shared<Part>();
    cylinder->Shape = BasePart::ShapeCylinder;
    cylinder->setSize(size);
    cylinder->Material = material;
    cylinder->setCFrame(frame);
    cylinder->setParent(scene.workspace.shared_from_this());
    return cylinder;
}

TEST(PhysicsWorld, CylindersRestWhereTheyLie) {
    // A cylinder on its side touches the floor along a line: it must neither roll away nor sink.
    constexpr double pi = std::numbers::pi;
    struct Case {
        Vec3 size;
        int32_t material;
        CFrame rotation;
        double height;  // of the centre at rest
    } cases[] = {
        {{4, 2, 2}, 256, CFrame{}, 1.0},
        {{6, 1, 1}, 256, CFrame{}, 0.5},
        {{4, 2, 2}, 816, CFrame{}, 1.0},
        {{3, 4, 4}, 1536, CFrame{}, 2.0},
        {{6, 1, 1}, 512, CFrame::fromEulerXYZ(0, pi / 6, 0), 0.5},
        {{4, 2, 2}, 256, CFrame::fromEulerXYZ(0, 0, pi / 2), 2.0},  // upright
    };
    for (const Case& c : cases) {
        PhysicsScene scene;
        scene.floor(0)->Material = c.material;
        const Vec3 start{3, c.height + 0.05, -2};
        auto cylinder = addCylinder(scene, c.size, CFrame::fromPosition(start) * c.rotation, c.material);
        scene.run(4);
        const Vec3 at = cylinder->CFrame.position;
        EXPECT_NEAR(at.y, c.height, 0.03) << c.size.x << "x" << c.size.y << " material " << c.material;
        EXPECT_LT(std::hypot(at.x - start.x, at.z - start.z), 0.1) << c.size.x << "x" << c.size.y;
        EXPECT_LT(cylinder->AssemblyAngularVelocity.length(), 0.1) << c.size.x << "x" << c.size.y;
    }
}

TEST(PhysicsWorld, CylindersRollWithoutSpeedingUpOrSinking) {
    struct Case {
        Vec3 size;
        double speed;
    } cases[] = {{{4, 2, 2}, 10}, {{6, 1, 1}, 6}, {{2, 3, 3}, 20}};
    for (const Case& c : cases) {
        PhysicsScene scene;
        scene.floor(0, 400);
        const double radius = c.size.y / 2;
        auto cylinder = addCylinder(scene, c.size, CFrame::fromPosition(Vec3{0, radius, -80}));
        scene.run(0.2);
        // Rolling along +Z without slipping: the axis (X) turns at v / r.
        cylinder->AssemblyLinearVelocity = Vec3{0, 0, c.speed};
        cylinder->AssemblyAngularVelocity = Vec3{c.speed / radius, 0, 0};
        cylinder->firePropertyChanged("AssemblyLinearVelocity");
        double lowest = radius, fastest = 0;
        for (int i = 0; i < 180; ++i) {
            scene.world.step(kStep);
            lowest = std::min(lowest, cylinder->CFrame.position.y);
            fastest = std::max(fastest, cylinder->AssemblyLinearVelocity.length());
        }
        EXPECT_GT(lowest, radius - 0.03) << c.size.x << "x" << c.size.y;
        EXPECT_LT(fastest, c.speed * 1.02) << "rolling gains no energy";
        // Damping takes 5% a second; the cylinder rolls on, straight.
        const Vec3 v = cylinder->AssemblyLinearVelocity;
        EXPECT_GT(v.z, c.speed * 0.8);
        EXPECT_NEAR(cylinder->AssemblyAngularVelocity.x, v.z / radius, 0.05 * c.speed / radius);
        EXPECT_LT(std::fabs(cylinder->CFrame.position.x), 0.2);
    }
}

TEST(PhysicsWorld, VelocitiesAreCappedWhereTheyAreSetOrPushed) {
    constexpr double maxLinear = 2000;
    const double maxAngular = 0.25 * std::numbers::pi * 60;
    PhysicsScene scene;
    scene.workspace.Gravity = 0;
    auto flung = scene.add(Vec3{1, 1, 1}, Vec3{0, 10, 0});
    auto pushed = scene.add(Vec3{1, 1, 1}, Vec3{20, 10, 0});
    pushed->Massless = true;
    auto spun = scene.add(Vec3{1, 1, 1}, Vec3{40, 10, 0});
    auto twisted = scene.add(Vec3{1, 1, 1}, Vec3{60, 10, 0});
    scene.world.step(kStep);

    flung->AssemblyLinearVelocity = Vec3{0, 1e8, 3e7};
    flung->firePropertyChanged("AssemblyLinearVelocity");
    scene.world.applyImpulse(*pushed, Vec3{1e6, 0, 0}, false);
    spun->AssemblyAngularVelocity = Vec3{1e19, 0, 0};
    spun->firePropertyChanged("AssemblyAngularVelocity");
    scene.world.applyImpulse(*twisted, Vec3{0, 1e30, 0}, true);
    scene.world.step(kStep);
    const double reach = maxLinear * kStep + 1e-3;
    EXPECT_GT(flung->CFrame.position.y, 10 + 0.5 * reach) << "still simulated";
    EXPECT_LT((flung->CFrame.position - Vec3{0, 10, 0}).length(), reach);
    EXPECT_LE(flung->AssemblyLinearVelocity.length(), maxLinear * 1.0001);
    EXPECT_GT(pushed->CFrame.position.x, 20 + 0.5 * reach);
    EXPECT_LT(pushed->CFrame.position.x, 20 + reach);
    for (auto* part : {spun.get(), twisted.get()}) {
        EXPECT_LE(part->AssemblyAngularVelocity.length(), maxAngular * 1.0001) << part->CFrame.position.x;
        EXPECT_GT(part->AssemblyAngularVelocity.length(), maxAngular * 0.9) << part->CFrame.position.x;
    }

    // Stopped and put back, the flung part is an ordinary body again.
    flung->AssemblyLinearVelocity = Vec3{};
    flung->firePropertyChanged("AssemblyLinearVelocity");
    flung->setCFrame(CFrame::fromPosition(Vec3{0, 10, 0}));
    scene.workspace.Gravity = 196.2;
    scene.run(0.5);
    EXPECT_LT(flung->CFrame.position.y, 0);
    EXPECT_LT(flung->AssemblyLinearVelocity.y, -50);
}

TEST(PhysicsWorld, AHugeSpinInAStackLeavesNoNumberUndefined) {
    PhysicsScene scene;
    scene.floor(0);
    std::vector<std::shared_ptr<Part>> stack;
    for (int i = 0; i < 4; ++i) stack.push_back(scene.add(Vec3{2, 2, 2}, Vec3{0, 1 + 2.0 * i, 0}));
    scene.run(1);
    stack[1]->AssemblyAngularVelocity = Vec3{1e19, 1e19, 0};
    stack[1]->firePropertyChanged("AssemblyAngularVelocity");
    scene.run(1);
    for (const auto& box : stack) {
        EXPECT_TRUE(isFiniteFrame(box->CFrame));
        for (const Vec3& v : {box->AssemblyLinearVelocity, box->AssemblyAngularVelocity}) {
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
    }
}

TEST(PhysicsWorld, PartsBelowTheDestroyHeightAreDestroyed) {
    PhysicsScene scene;
    auto falling = scene.add(Vec3{1, 1, 1}, Vec3{0, -500.4, 0});
    auto anchored = scene.add(Vec3{1, 1, 1}, Vec3{5, -600, 0}, true);
    int destroyed = 0;
    falling->Destroying.add([&](const std::vector<Value>&) { ++destroyed; });
    scene.run(0.1);
    EXPECT_TRUE(falling->isDestroyed());
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(anchored->isDestroyed());
    EXPECT_EQ(falling->bodyIndex, -1);
    EXPECT_EQ(scene.world.bodyCount(), 1u);
}

TEST(PhysicsWorld, BodiesFollowTheWorkspaceAndTheWorld) {
    PhysicsScene scene;
    auto block = scene.add(Vec3{1, 1, 1}, Vec3{0, 5, 0}, true);
    EXPECT_EQ(scene.world.bodyCount(), 0u) << "bodies are built by the next step";
    scene.world.step(kStep);
    EXPECT_EQ(scene.world.bodyCount(), 1u);
    block->setParent(nullptr);
    EXPECT_EQ(scene.world.bodyCount(), 0u) << "a part leaving loses its body at once";
    EXPECT_EQ(block->bodyIndex, -1);
    block->setParent(scene.workspace.shared_from_this());
    scene.world.step(kStep);
    EXPECT_EQ(scene.world.bodyCount(), 1u);

    // Nothing happens for empty or negative steps, nor once detached.
    auto dynamic = scene.add(Vec3{1, 1, 1}, Vec3{5, 5, 0});
    scene.world.step(0);
    scene.world.step(-1);
    EXPECT_EQ(scene.world.bodyCount(), 1u);
    scene.world.detach();
    EXPECT_EQ(scene.game->physicsWorld, nullptr);
    EXPECT_EQ(scene.world.bodyCount(), 0u);
    scene.world.step(kStep);
    EXPECT_EQ(dynamic->CFrame.position.y, 5);

    // A second world on another data model; destroying one keeps the other working.
    PhysicsScene other;
    {
        PhysicsScene third;
        third.add(Vec3{1, 1, 1}, Vec3{0, 0, 0});
        third.run(0.1);
    }
    auto falling = other.add(Vec3{1, 1, 1}, Vec3{0, 10, 0});
    other.run(0.5);
    EXPECT_LT(falling->CFrame.position.y, 0);
    other.world.attach(*scene.game);
    EXPECT_EQ(other.game->physicsWorld, nullptr);
    EXPECT_EQ(scene.game->physicsWorld, &other.world);
}

TEST(PhysicsWorld, MaterialChangeRebuildsTheBody) {
    PhysicsScene scene;
    scene.workspace.Gravity = 50;
    auto floor = scene.floor(0, 2000);
    auto block = scene.add(Vec3{2, 2, 2}, Vec3{0, 1, 0});
    scene.run(0.2);
    floor->Material = 1536;  // Ice
    floor->firePropertyChanged("Material");
    block->Material = 1536;
    block->firePropertyChanged("Material");
    block->AssemblyLinearVelocity = Vec3{10, 0, 0};
    block->firePropertyChanged("AssemblyLinearVelocity");
    scene.run(1);
    EXPECT_GT(block->CFrame.position.x, 9) << "ice hardly slows it down";
}

}  // namespace
}  // namespace brivel
