// The contact solver's places in a Bullet world that takes several sub-steps a step: pairs keep
// their places from sub-step to sub-step and while their bodies sleep, the newest pairs go without,
// and a limit met in any sub-step is reported.

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <btBulletDynamicsCommon.h>

#include "physics/BoundedContactSolver.h"
#include "physics/BoundedPairCache.h"
#include "physics/WorldDispatcher.h"

namespace brivel {
namespace {

constexpr size_t kLimit = 3;

struct SubSteppedWorld {
    btDefaultCollisionConfiguration configuration;
    WorldDispatcher dispatcher{&configuration};
    BoundedPairCache pairs{1 << 16};
    btDbvtBroadphase broadphase{&pairs};
    BoundedContactSolver solver{dispatcher, pairs, kLimit};
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape floorShape{btVector3(50, 1, 50)};
    btBoxShape blockShape{btVector3(1, 1, 1)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    SubSteppedWorld() {
        world.setGravity(btVector3(0, -196.2f, 0));
        add(floorShape, btVector3(0, -1, 0), 0);
    }
    ~SubSteppedWorld() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }
    btRigidBody* add(btBoxShape& shape, const btVector3& position, btScalar mass) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape.calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &shape, inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(position);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
    btRigidBody* block(int spot) { return add(blockShape, btVector3(spot * 4.0f - 20, 1, 0), 1); }
    // One step of 1/60 s in four sub-steps; true when the solver met its limit in any of them.
    bool step() {
        solver.clearLimitMet();
        world.stepSimulation(1.0f / 60, 4, 1.0f / 240);
        return solver.limitMet();
    }
    void run(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) step();
    }
};

bool rests(const btRigidBody& body) { return std::abs(body.getWorldTransform().getOrigin().y() - 1) < 0.05f; }

TEST(BoundedContactSolver, PlacesHoldThroughSubStepsAndSleepAndTheNewestPairsGoWithout) {
    SubSteppedWorld scene;
    std::vector<btRigidBody*> first;
    for (int i = 0; i < 3; ++i) first.push_back(scene.block(i));
    scene.run(3);  // long enough for Bullet's sleep timer
    for (btRigidBody* block : first) {
        EXPECT_TRUE(rests(*block));
        EXPECT_FALSE(block->isActive());
    }
    EXPECT_FALSE(scene.solver.limitMet());

    // Two blocks more: the sleeping pairs hold all three places, so the new ones sink; the limit is
    // met in the sub-steps while they touch the floor.
    btRigidBody* late = scene.block(5);
    btRigidBody* later = scene.block(6);
    EXPECT_TRUE(scene.step());
    EXPECT_EQ(scene.solver.solvedPairs(), 0u);
    scene.run(0.5);
    EXPECT_LT(late->getWorldTransform().getOrigin().y(), -5);
    EXPECT_LT(later->getWorldTransform().getOrigin().y(), -5);

    // Woken, a sleeping block is solved in its place in every sub-step.
    first[1]->activate(true);
    first[1]->setLinearVelocity(btVector3(0, 0.5f, 0));
    scene.step();
    EXPECT_EQ(scene.solver.solvedPairs(), 1u);
    scene.run(1);
    for (btRigidBody* block : first) EXPECT_TRUE(rests(*block));
}

// A world that solves its groups more than once between two prepareSolve calls (solver-only
// sub-steps) counts each pair solved once.
TEST(BoundedContactSolver, GroupsSolvedTwiceInOneSolveCountTheirPairsOnce) {
    SubSteppedWorld scene;
    for (int i = 0; i < 5; ++i) scene.block(i);
    scene.step();
    EXPECT_EQ(scene.solver.solvedPairs(), kLimit);
    std::vector<btPersistentManifold*> manifolds;
    std::vector<btCollisionObject*> bodies;
    for (int i = 0; i < scene.dispatcher.getNumManifolds(); ++i) {
        btPersistentManifold* manifold = scene.dispatcher.getManifoldByIndexInternal(i);
        manifolds.push_back(manifold);
        bodies.push_back(const_cast<btCollisionObject*>(manifold->getBody1()));
    }
    scene.solver.prepareSolve(static_cast<int>(bodies.size()), static_cast<int>(manifolds.size()));
    for (int pass = 0; pass < 2; ++pass) {
        scene.solver.solveGroup(bodies.data(), static_cast<int>(bodies.size()), manifolds.data(),
                                static_cast<int>(manifolds.size()), nullptr, 0, scene.world.getSolverInfo(), nullptr,
                                &scene.dispatcher);
        EXPECT_EQ(scene.solver.solvedPairs(), kLimit) << "after pass " << pass;
    }
}

}  // namespace
}  // namespace brivel
