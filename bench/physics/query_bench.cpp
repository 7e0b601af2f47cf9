// Ray casts and touch collection.

#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "physics/PhysicsWorld.h"
#include "physics/TouchPairs.h"

namespace brivel {
namespace {

// Rays of 100 studs through a block of 20,000 anchored parts (28 x 26 x 28, 3 studs apart).
void BM_RaysThroughTwentyThousandParts(benchmark::State& state) {
    auto game = DataModel::create();
    PhysicsWorld world;
    world.attach(*game);
    Workspace& workspace = *game->workspace();
    int count = 0;
    for (int x = 0; x < 28 && count < 20000; ++x) {
        for (int y = 0; y < 26 && count < 20000; ++y) {
            for (int z = 0; z < 28 && count < 20000; ++z, ++count) {
                auto part = std::make_shared<Part>();
                part->setSize(Vec3{1, 1, 1});
                part->setCFrame(CFrame::fromPosition(Vec3{x * 3.0, y * 3.0, z * 3.0}));
                part->Anchored = true;
                part->setParent(workspace.shared_from_this());
            }
        }
    }
    world.step(1.0 / 60);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0, 81), unit(-1, 1);
    std::vector<std::pair<Vec3, Vec3>> rays;
    for (int i = 0; i < 4096; ++i) {
        Vec3 direction{unit(random), unit(random), unit(random)};
        direction = direction.normalized() * 100;
        rays.emplace_back(Vec3{coordinate(random), coordinate(random), coordinate(random)}, direction);
    }
    const RaycastQuery query;
    size_t next = 0, hits = 0;
    for (auto _ : state) {
        const auto& [origin, direction] = rays[next++ % rays.size()];
        auto hit = world.raycast(origin, direction, query);
        hits += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    state.counters["rays_per_second"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaysThroughTwentyThousandParts);

// The per-step comparison of 5,000 touching pairs (boxes resting on a floor) with the open ones.
void BM_TouchCollectionFiveThousandContacts(benchmark::State& state) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -196.2f, 0));
    btBoxShape floorShape(btVector3(400, 1, 400));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    auto add = [&](btCollisionShape& shape, const btVector3& position, btScalar mass) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape.calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &shape, inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(position);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        bodies.back()->setUserIndex(static_cast<int>(bodies.size() - 1));
        world.addRigidBody(bodies.back().get());
    };
    add(floorShape, btVector3(0, -1, 0), 0);
    for (int i = 0; i < 5000; ++i) add(boxShape, btVector3(float(i % 70) * 3 - 100, 0.5f, float(i / 70) * 3 - 100), 1);
    world.stepSimulation(1.0f / 60, 0, 1.0f / 60);
    TouchPairs pairs;
    std::vector<uint64_t> begun, ended;
    pairs.diff(dispatcher, begun, ended);
    for (uint64_t key : begun) pairs.open(key);
    for (auto _ : state) {
        pairs.diff(dispatcher, begun, ended);
        benchmark::DoNotOptimize(begun.data());
    }
    state.counters["open_pairs"] = static_cast<double>(pairs.size());
    for (auto& body : bodies) world.removeRigidBody(body.get());
}
BENCHMARK(BM_TouchCollectionFiveThousandContacts)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brivel
