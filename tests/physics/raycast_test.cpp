#include <cmath>

#include <gtest/gtest.h>

#include "classes/JointInstance.h"
#include "core/Model.h"
#include "physics_test_support.h"

namespace brivel {
namespace {

using testing::kStep;
using testing::PhysicsScene;

// A scene of three parts on the X axis, hit by rays from the origin along +X.
struct RayScene : PhysicsScene {
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<Part> near, middle, far;

    RayScene() {
        model->setParent(workspace.shared_from_this());
        near = add(Vec3{2, 2, 2}, Vec3{10, 0, 0}, true);
        near->Material = 1088;
        middle = add(Vec3{2, 2, 2}, Vec3{20, 0, 0}, true);
        middle->setParent(model);
        far = add(Vec3{2, 2, 2}, Vec3{30, 0, 0}, true);
        world.step(kStep);
    }

    std::shared_ptr<Instance> hitAlongX(const RaycastQuery& query, double reach = 100) {
        auto hit = workspace.raycast(Vec3{0, 0, 0}, Vec3{reach, 0, 0}, query);
        return hit ? hit->instance : nullptr;
    }
};

TEST(Raycast, HitPointNormalDistanceMaterialAndInstance) {
    RayScene scene;
    auto hit = scene.workspace.raycast(Vec3{0, 0, 0}, Vec3{100, 0, 0}, RaycastQuery{});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->instance, scene.near);
    EXPECT_NEAR(hit->position.x, 9, 1e-3);
    EXPECT_NEAR(hit->distance, 9, 1e-3);
    EXPECT_NEAR(hit->normal.x, -1, 1e-3);
    EXPECT_NEAR(hit->normal.length(), 1, 1e-6);
    EXPECT_EQ(hit->material, 1088);
    // The direction's length is the reach; a zero direction finds nothing.
    EXPECT_FALSE(scene.workspace.raycast(Vec3{0, 0, 0}, Vec3{8.9, 0, 0}, RaycastQuery{}).has_value());
    EXPECT_FALSE(scene.workspace.raycast(Vec3{0, 0, 0}, Vec3{0, 0, 0}, RaycastQuery{}).has_value());
    // A ray cast in pieces still finds the nearest hit, far along.
    auto longRay = scene.workspace.raycast(Vec3{-2000, 0, 0}, Vec3{5000, 0, 0}, RaycastQuery{});
    ASSERT_TRUE(longRay.has_value());
    EXPECT_EQ(longRay->instance, scene.near);
    EXPECT_NEAR(longRay->distance, 2009, 1e-2);
}

TEST(Raycast, NormalsOfEveryShape) {
    PhysicsScene scene;
    auto wedge = scene.add<WedgePart>(Vec3{2, 2, 2}, Vec3{0, 0, 0}, true);
    auto cylinder = scene.add(Vec3{4, 2, 2}, Vec3{10, 0, 0}, true);
    cylinder->Shape = BasePart::ShapeCylinder;
    auto ball = scene.add(Vec3{2, 2, 2}, Vec3{20, 0, 0}, true);
    ball->Shape = BasePart::ShapeBall;
    scene.world.step(kStep);
    struct Case {
        Vec3 origin, direction;
        std::shared_ptr<Part> part;
        Vec3 position, normal;
    } cases[] = {
        {{0, 10, 0}, {0, -20, 0}, nullptr, {0, 0, 0}, {0, std::sqrt(0.5), -std::sqrt(0.5)}},  // the slope
        {{0, 0, 10}, {0, 0, -20}, nullptr, {0, 0, 1}, {0, 0, 1}},                            // the high back
        {{10, 10, 0.5}, {0, -20, 0}, cylinder, {10, std::sqrt(0.75), 0.5}, {0, std::sqrt(0.75), 0.5}},
        {{20, 0, 0}, {0, 0, 0}, nullptr, {}, {}},
        {{5, 0, 0}, {20, 0, 0}, cylinder, {8, 0, 0}, {-1, 0, 0}},
        {{20, 10, 0}, {0, -20, 0}, ball, {20, 1, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        auto hit = scene.workspace.raycast(c.origin, c.direction, RaycastQuery{});
        if (c.direction.lengthSquared() == 0) {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        ASSERT_TRUE(hit.has_value()) << c.origin.toString();
        EXPECT_EQ(hit->instance, c.part ? std::static_pointer_cast<Instance>(c.part) : std::static_pointer_cast<Instance>(wedge));
        EXPECT_NEAR((hit->position - c.position).length(), 0, 0.02) << hit->position.toString();
        EXPECT_NEAR((hit->normal - c.normal).length(), 0, 0.02) << hit->normal.toString();
    }
}

TEST(Raycast, IncludeAndExcludeFilters) {
    RayScene scene;
    struct Case {
        std::vector<std::shared_ptr<Instance>> list;
        int32_t filterType;
        std::shared_ptr<Instance> expected;
    } cases[] = {
        {{}, 0, scene.near},
        {{}, 1, nullptr},
        {{scene.near}, 0, scene.middle},
        {{scene.near, scene.model}, 0, scene.far},
        {{scene.model}, 1, scene.middle},
        {{scene.far, nullptr}, 1, scene.far},
        {{scene.near}, 7, scene.middle},  // anything but Include acts as Exclude
    };
    for (const Case& c : cases) {
        RaycastQuery query;
        query.instances = c.list;
        query.filterType = c.filterType;
        EXPECT_EQ(scene.hitAlongX(query), c.expected) << c.list.size() << " " << c.filterType;
    }
}

TEST(Raycast, CanQueryAndCanCollide) {
    RayScene scene;
    scene.near->CanCollide = false;  // with CanTouch false too: the layer that meets nothing
    scene.near->CanTouch = false;
    scene.near->firePropertyChanged("CanCollide");
    scene.middle->CanQuery = false;
    scene.world.step(kStep);
    EXPECT_EQ(scene.hitAlongX({}), scene.near) << "non-colliding parts are hit by default";
    RaycastQuery respect;
    respect.respectCanCollide = true;
    EXPECT_EQ(scene.hitAlongX(respect), scene.far) << "the middle one is never queryable";
}

TEST(Raycast, StartsInsideAPart) {
    RayScene scene;
    auto hit = scene.workspace.raycast(Vec3{10, 0, 0}, Vec3{100, 0, 0}, RaycastQuery{});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->instance, scene.middle);
    auto wedge = scene.add<WedgePart>(Vec3{2, 2, 2}, Vec3{0, 0, 40}, true);
    auto ball = std::make_shared<Part>();
    ball->Shape = BasePart::ShapeBall;
    ball->setSize(Vec3{3, 3, 3});
    ball->setCFrame(CFrame::fromPosition(Vec3{0, 0, 50}));
    ball->Anchored = true;
    ball->setParent(scene.workspace.shared_from_this());
    scene.world.step(kStep);
    auto fromWedge = scene.workspace.raycast(Vec3{0, -0.5, 40.5}, Vec3{0, 0, 20}, RaycastQuery{});
    ASSERT_TRUE(fromWedge.has_value());
    EXPECT_EQ(fromWedge->instance, ball);
    EXPECT_NEAR(fromWedge->position.z, 50 - std::sqrt(2.0), 0.01);
    EXPECT_FALSE(scene.workspace.raycast(Vec3{0, 0, 50}, Vec3{0, 0, 5}, RaycastQuery{}).has_value());
}

TEST(Raycast, BodiesComeAndGoWithTheWorkspace) {
    RayScene scene;
    auto fresh = scene.add(Vec3{2, 2, 2}, Vec3{5, 0, 0}, true);
    EXPECT_EQ(scene.hitAlongX({}), scene.near) << "no body before the next step";
    scene.world.step(kStep);
    EXPECT_EQ(scene.hitAlongX({}), fresh);
    fresh->setParent(nullptr);
    EXPECT_EQ(scene.hitAlongX({}), scene.near);
    scene.world.detach();
    EXPECT_EQ(scene.hitAlongX({}), nullptr);
}

TEST(Impulses, ChangeVelocityByMassOnlyForSimulatedParts) {
    PhysicsScene scene;
    scene.workspace.Gravity = 0;
    auto block = scene.add(Vec3{2, 2, 2}, Vec3{0, 0, 0});
    auto anchored = scene.add(Vec3{2, 2, 2}, Vec3{10, 0, 0}, true);
    auto held = scene.add(Vec3{1, 1, 1}, Vec3{10, 5, 0});
    auto weld = std::make_shared<Weld>();
    weld->Part0 = anchored;
    weld->Part1 = held;
    weld->C0 = CFrame::fromPosition(Vec3{0, 5, 0});
    weld->setParent(scene.workspace.shared_from_this());
    scene.world.step(kStep);
    const double mass = block->mass();
    scene.world.applyImpulse(*block, Vec3{mass * 6, 0, 0}, false);
    scene.world.applyImpulse(*anchored, Vec3{1000, 0, 0}, false);
    scene.world.applyImpulse(*held, Vec3{1000, 0, 0}, false);
    scene.world.applyImpulse(*block, Vec3{std::nan(""), 0, 0}, false);
    scene.world.step(kStep);
    EXPECT_NEAR(block->AssemblyLinearVelocity.x, 6, 0.05);
    EXPECT_EQ(anchored->CFrame.position.x, 10);
    EXPECT_NEAR(held->CFrame.position.x, 10, 1e-9);
    scene.world.applyImpulse(*block, Vec3{0, 5, 0}, true);
    scene.world.step(kStep);
    EXPECT_GT(block->AssemblyAngularVelocity.y, 0.5);
}

}  // namespace
}  // namespace brivel
