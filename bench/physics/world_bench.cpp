// Steps of the physics world against the same scenes in Bullet used directly.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "physics/PhysicsWorld.h"
#include "support/ProcessMemory.h"

namespace brivel {
namespace {

constexpr double kStep = 1.0 / 60;
constexpr int kPyramidLayers = 15;  // 15^2 + 14^2 + ... + 1 = 1240 boxes
constexpr int kPyramidSteps = 500;

template <class F>
void forEachPyramidBox(F&& place) {
    for (int layer = 0; layer < kPyramidLayers; ++layer) {
        const int side = kPyramidLayers - layer;
        for (int i = 0; i < side; ++i) {
            for (int k = 0; k < side; ++k) {
                place(Vec3{i - side / 2.0 + 0.5, layer + 0.5, k - side / 2.0 + 0.5});
            }
        }
    }
}

std::shared_ptr<Part> addPart(Workspace& workspace, const Vec3& size, const Vec3& position, bool anchored) {
    auto part = std::make_shared<Part>();
    part->setSize(size);
    part->setCFrame(CFrame::fromPosition(position));
    part->Anchored = anchored;
    part->setParent(workspace.shared_from_this());
    return part;
}

// The pyramid on the physics world, built from parts; `run` steps it and returns the CPU seconds.
struct WorldPyramid {
    std::shared_ptr<DataModel> game = DataModel::create();
    std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>(PhysicsWorldSettings{false});

    WorldPyramid() {
        world->attach(*game);
        addPart(*game->workspace(), Vec3{100, 2, 100}, Vec3{0, -1, 0}, true);
        forEachPyramidBox([&](const Vec3& p) { addPart(*game->workspace(), Vec3{1, 1, 1}, p, false); });
    }
    void step() { world->step(kStep); }
};

// The same scene written against Bullet alone, with the settings the world uses.
btScalar sqrtFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return std::sqrt(a->getFriction() * b->getFriction());
}
btScalar maxRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return std::max(a->getRestitution(), b->getRestitution());
}

struct RawPyramid {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    CalculateCombinedCallback friction = gCalculateCombinedFrictionCallback;
    CalculateCombinedCallback restitution = gCalculateCombinedRestitutionCallback;

    RawPyramid() {
        gCalculateCombinedFrictionCallback = sqrtFriction;
        gCalculateCombinedRestitutionCallback = maxRestitution;
        world.setForceUpdateAllAabbs(false);
        world.setGravity(btVector3(0, -196.2f, 0));
        add(btVector3(50, 1, 50), btVector3(0, -1, 0), 0);
        forEachPyramidBox([&](const Vec3& p) {
            add(btVector3(0.5f, 0.5f, 0.5f), btVector3(float(p.x), float(p.y), float(p.z)), 0.7f);
        });
    }
    ~RawPyramid() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
        gCalculateCombinedFrictionCallback = friction;
        gCalculateCombinedRestitutionCallback = restitution;
    }
    void add(const btVector3& half, const btVector3& position, btScalar mass) {
        const btScalar damping = static_cast<btScalar>(1 - std::exp(-0.05));
        auto shape = std::make_unique<btBoxShape>(half);
        shape->setMargin(std::min(0.05f, std::min({half.x(), half.y(), half.z()}) / 2));
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.get(), inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(position);
        info.m_friction = 0.3f;
        info.m_restitution = 0.1f;
        info.m_linearDamping = damping;
        info.m_angularDamping = damping;
        auto body = std::make_unique<btRigidBody>(info);
        if (mass > 0) body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body.get());
        shapes.push_back(std::move(shape));
        bodies.push_back(std::move(body));
    }
    void step() { world.stepSimulation(btScalar(kStep), 0, btScalar(kStep)); }
};

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Elapsed time, for scenes whose stacked islands the world solves on several threads.
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class Scene>
void pyramid(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        state.ResumeTiming();
        for (int i = 0; i < kPyramidSteps; ++i) scene->step();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["steps_per_second"] =
        benchmark::Counter(kPyramidSteps, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PyramidWorld(benchmark::State& state) { pyramid<WorldPyramid>(state); }
BENCHMARK(BM_PyramidWorld)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_PyramidRawBullet(benchmark::State& state) { pyramid<RawPyramid>(state); }
BENCHMARK(BM_PyramidRawBullet)->Iterations(2)->Unit(benchmark::kMillisecond);

// Both scenes stepped in alternation, so that a busy machine slows both alike: the figure that
// counts is the ratio of the world's steps per second (on the threads it uses) to raw Bullet's (on
// one). Elapsed time, since the world solves its stacked islands on several threads.
void BM_PyramidWorldAgainstRawBullet(benchmark::State& state) {
    double worldSeconds = 0, rawSeconds = 0;
    for (auto _ : state) {
        auto world = std::make_unique<WorldPyramid>();
        auto raw = std::make_unique<RawPyramid>();
        for (int i = 0; i < kPyramidSteps; i += 25) {
            double start = wallSeconds();
            for (int k = 0; k < 25; ++k) world->step();
            worldSeconds += wallSeconds() - start;
            start = wallSeconds();
            for (int k = 0; k < 25; ++k) raw->step();
            rawSeconds += wallSeconds() - start;
        }
    }
    const double steps = static_cast<double>(state.iterations()) * kPyramidSteps;
    state.counters["world_steps_per_second"] = steps / worldSeconds;
    state.counters["raw_steps_per_second"] = steps / rawSeconds;
    state.counters["world_over_raw"] = rawSeconds / worldSeconds;
}
BENCHMARK(BM_PyramidWorldAgainstRawBullet)->Iterations(2)->Unit(benchmark::kMillisecond);

// 10,000 anchored tiles (4 x 1 x 4, a 100 x 100 grid) and 100 blocks (2 x 2 x 2) dropped onto them
// that never sleep, so they keep moving the whole run.
constexpr int kTileSide = 100;
constexpr int kMovingSide = 10;

Vec3 tilePosition(int i) { return Vec3{(i % kTileSide) * 4.0 - 200, -0.5, (i / kTileSide) * 4.0 - 200}; }
Vec3 movingPosition(int i) { return Vec3{(i % kMovingSide) * 12.0 - 60, 3.0 + (i % 3) * 2, (i / kMovingSide) * 12.0 - 60}; }

struct WorldTiles {
    std::shared_ptr<DataModel> game = DataModel::create();
    std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>(PhysicsWorldSettings{false});

    WorldTiles() {
        world->attach(*game);
        Workspace& workspace = *game->workspace();
        for (int i = 0; i < kTileSide * kTileSide; ++i) addPart(workspace, Vec3{4, 1, 4}, tilePosition(i), true);
        for (int i = 0; i < kMovingSide * kMovingSide; ++i) addPart(workspace, Vec3{2, 2, 2}, movingPosition(i), false);
        world->step(kStep);  // builds the bodies
    }
    void step() { world->step(kStep); }
};

// The same scene in Bullet alone, with the bodies the world builds (margins, masses, damping,
// sleeping thresholds, continuous collision) and its surface combination.
struct RawTiles {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    CalculateCombinedCallback friction = gCalculateCombinedFrictionCallback;
    CalculateCombinedCallback restitution = gCalculateCombinedRestitutionCallback;

    RawTiles() {
        gCalculateCombinedFrictionCallback = sqrtFriction;
        gCalculateCombinedRestitutionCallback = maxRestitution;
        world.setForceUpdateAllAabbs(false);
        world.setGravity(btVector3(0, -196.2f, 0));
        for (int i = 0; i < kTileSide * kTileSide; ++i) add(btVector3(2, 0.5f, 2), tilePosition(i), 0);
        for (int i = 0; i < kMovingSide * kMovingSide; ++i) add(btVector3(1, 1, 1), movingPosition(i), 8 * 0.7f);
        world.stepSimulation(btScalar(kStep), 0, btScalar(kStep));
    }
    ~RawTiles() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
        gCalculateCombinedFrictionCallback = friction;
        gCalculateCombinedRestitutionCallback = restitution;
    }
    void add(const btVector3& half, const Vec3& position, btScalar mass) {
        const btScalar damping = static_cast<btScalar>(1 - std::exp(-0.05));
        auto shape = std::make_unique<btBoxShape>(half);
        shape->setMargin(std::min(0.05f, std::min({half.x(), half.y(), half.z()}) / 2));
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.get(), inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(btVector3(float(position.x), float(position.y), float(position.z)));
        info.m_friction = 0.3f;
        info.m_restitution = 0.1f;
        info.m_linearDamping = damping;
        info.m_angularDamping = damping;
        info.m_linearSleepingThreshold = 0.1f;
        info.m_angularSleepingThreshold = 0.1f;
        auto body = std::make_unique<btRigidBody>(info);
        if (mass > 0) {
            body->setActivationState(DISABLE_DEACTIVATION);
            body->setCcdMotionThreshold(1);
            body->setCcdSweptSphereRadius(0.9f);
        }
        world.addRigidBody(body.get());
        shapes.push_back(std::move(shape));
        bodies.push_back(std::move(body));
    }
    void step() { world.stepSimulation(btScalar(kStep), 0, btScalar(kStep)); }
};

// Steps two scenes in alternation, so that a busy machine slows both alike, and reports the
// steps per second of each and the first's rate over the second's.
template <class A, class B>
void alternate(benchmark::State& state, int steps, const char* nameA, const char* nameB,
               double (*seconds)() = threadSeconds) {
    double secondsA = 0, secondsB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto a = std::make_unique<A>();
        auto b = std::make_unique<B>();
        state.ResumeTiming();
        for (int i = 0; i < steps; i += 25) {
            double start = seconds();
            for (int k = 0; k < 25; ++k) a->step();
            secondsA += seconds() - start;
            start = seconds();
            for (int k = 0; k < 25; ++k) b->step();
            secondsB += seconds() - start;
        }
        state.PauseTiming();
        a.reset();
        b.reset();
        state.ResumeTiming();
    }
    const double total = static_cast<double>(state.iterations()) * steps;
    state.counters[std::string(nameA) + "_steps_per_second"] = total / secondsA;
    state.counters[std::string(nameB) + "_steps_per_second"] = total / secondsB;
    state.counters[std::string(nameA) + "_rate_over_" + nameB] = secondsB / secondsA;
    state.counters[std::string(nameA) + "_cost_over_" + nameB] = secondsA / secondsB;
}

// Goal: the world steps this scene at no less than 0.9 of raw Bullet's rate.
void BM_TenThousandAnchoredHundredMovingAgainstRawBullet(benchmark::State& state) {
    alternate<WorldTiles, RawTiles>(state, 1200, "world", "raw");
}
BENCHMARK(BM_TenThousandAnchoredHundredMovingAgainstRawBullet)->Iterations(3)->Unit(benchmark::kMillisecond);

// 10,000 anchored parts, colliding ones or sensors (CanCollide false, CanTouch true), that nothing
// touches. Goal: the sensors cost no more than 1.1 times what the colliding parts cost.
template <bool Sensors>
struct IdleAnchored {
    std::shared_ptr<DataModel> game = DataModel::create();
    std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();

    IdleAnchored() {
        world->attach(*game);
        Workspace& workspace = *game->workspace();
        for (int i = 0; i < kTileSide * kTileSide; ++i) {
            auto part = addPart(workspace, Vec3{3, 1, 3}, tilePosition(i), true);
            if (Sensors) {
                part->CanCollide = false;
                part->firePropertyChanged("CanCollide");
            }
        }
        world->step(kStep);
    }
    void step() { world->step(kStep); }
};

void BM_TenThousandIdleAnchoredSensorsAgainstAnchoredParts(benchmark::State& state) {
    alternate<IdleAnchored<true>, IdleAnchored<false>>(state, 2000, "sensors", "parts");
}
BENCHMARK(BM_TenThousandIdleAnchoredSensorsAgainstAnchoredParts)->Iterations(3)->Unit(benchmark::kMillisecond);

// A grid of anchored tiles with dynamic blocks falling onto it; each timed iteration is one step.
void fallingOnTiles(benchmark::State& state, int anchored, int dynamic) {
    auto game = DataModel::create();
    PhysicsWorld world;
    world.attach(*game);
    Workspace& workspace = *game->workspace();
    const int side = static_cast<int>(std::ceil(std::sqrt(anchored)));
    for (int i = 0; i < anchored; ++i) {
        addPart(workspace, Vec3{4, 1, 4}, Vec3{(i % side) * 4.0 - side * 2.0, (i % 7) * 0.01, (i / side) * 4.0 - side * 2.0},
                true);
    }
    const int columns = static_cast<int>(std::ceil(std::sqrt(dynamic)));
    for (int i = 0; i < dynamic; ++i) {
        addPart(workspace, Vec3{2, 2, 2},
                Vec3{(i % columns) * 5.0 - columns * 2.5, 10.0 + (i % 3) * 3, (i / columns) * 5.0 - columns * 2.5}, false);
    }
    world.step(kStep);  // builds the bodies
    int steps = 0;
    for (auto _ : state) {
        world.step(kStep);
        // Restart the fall every 4 seconds so bodies keep moving.
        if (++steps % 240 == 0) {
            state.PauseTiming();
            int i = 0;
            for (BasePart* part : workspace.parts()) {
                if (part->Anchored) continue;
                part->setCFrame(CFrame::fromPosition(Vec3{part->CFrame.position.x, 10.0 + (i++ % 3) * 3, part->CFrame.position.z}));
            }
            state.ResumeTiming();
        }
    }
    state.counters["bodies"] = static_cast<double>(world.bodyCount());
}

void BM_TwentyThousandAnchoredTwoHundredFalling(benchmark::State& state) { fallingOnTiles(state, 20000, 200); }
BENCHMARK(BM_TwentyThousandAnchoredTwoHundredFalling)->Iterations(600)->Unit(benchmark::kMillisecond);

void BM_TenThousandAnchoredTwoThousandDynamic(benchmark::State& state) { fallingOnTiles(state, 10000, 2000); }
BENCHMARK(BM_TenThousandAnchoredTwoThousandDynamic)->Iterations(600)->Unit(benchmark::kMillisecond);

// 3,000 blocks (2 x 1 x 2) dropped in columns onto a floor, where they tumble into a heap and
// settle, as a game would run it (bodies sleep). Each timed iteration is one step of the first 5 s.
void BM_HeapOfThreeThousandParts(benchmark::State& state) {
    auto game = DataModel::create();
    PhysicsWorld world;
    world.attach(*game);
    Workspace& workspace = *game->workspace();
    addPart(workspace, Vec3{200, 2, 200}, Vec3{0, -1, 0}, true);
    for (int i = 0; i < 3000; ++i) {
        const int layer = i / 100, cell = i % 100;
        addPart(workspace, Vec3{2, 1, 2}, Vec3{(cell % 10) * 2.5 - 12, 2 + layer * 2.0, (cell / 10) * 2.5 - 12}, false);
    }
    world.step(kStep);  // builds the bodies
    for (auto _ : state) world.step(kStep);
    state.counters["solved_contacts"] = static_cast<double>(world.solvedContactCount());
}
BENCHMARK(BM_HeapOfThreeThousandParts)->Iterations(300)->Unit(benchmark::kMillisecond);

// Twenty walls of ten rows of bricks (4 x 1.2 x 2, running bond, 900 bricks) kept awake: the cost
// of a step while everything built stands on something else.
void BM_TwentyBrickWallsAwake(benchmark::State& state) {
    auto game = DataModel::create();
    PhysicsWorld world(PhysicsWorldSettings{false});
    world.attach(*game);
    Workspace& workspace = *game->workspace();
    addPart(workspace, Vec3{400, 2, 400}, Vec3{0, -1, 0}, true);
    for (int wall = 0; wall < 20; ++wall) {
        for (int row = 0; row < 10; ++row) {
            const bool even = row % 2 == 0;
            for (int i = 0; i < (even ? 5 : 4); ++i) {
                addPart(workspace, Vec3{4, 1.2, 2}, Vec3{(even ? -8.0 : -6.0) + 4 * i, 1.2 * (row + 0.5), wall * 6.0 - 60}, false);
            }
        }
    }
    world.step(kStep);
    for (auto _ : state) world.step(kStep);
}
BENCHMARK(BM_TwentyBrickWallsAwake)->Iterations(300)->Unit(benchmark::kMillisecond);

// Three running-bond walls of 20 rows of 10 bricks (600 bricks) knocked down by three balls (12
// studs across, at 100 studs/s), as a game runs it (bodies sleep). Each iteration times every
// step of the first 4 s once the bodies are built: the mean, the 95th percentile and the worst, in
// elapsed milliseconds; fallen counts the bricks more than a stud below where they were built.
constexpr int kDemolitionSteps = 240;

void BM_DemolitionOfThreeWalls(benchmark::State& state) {
    std::vector<double> times;
    int fallen = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto game = DataModel::create();
        auto world = std::make_unique<PhysicsWorld>();
        world->attach(*game);
        Workspace& workspace = *game->workspace();
        addPart(workspace, Vec3{400, 2, 400}, Vec3{0, -1, 0}, true);
        std::vector<std::pair<std::shared_ptr<Part>, double>> bricks;
        for (int wall = 0; wall < 3; ++wall) {
            const double z = wall * 40.0 - 40;
            for (int row = 0; row < 20; ++row) {
                for (int i = 0; i < 10; ++i) {
                    const Vec3 at{(row % 2 == 0 ? -18.0 : -16.0) + 4 * i, 1.2 * (row + 0.5), z};
                    bricks.emplace_back(addPart(workspace, Vec3{4, 1.2, 2}, at, false), at.y);
                }
            }
            auto ball = std::make_shared<Part>();
            ball->Shape = Part::ShapeBall;
            ball->setSize(Vec3{12, 12, 12});
            ball->setCFrame(CFrame::fromPosition(Vec3{0, 14, z + 20}));
            ball->AssemblyLinearVelocity = Vec3{0, 0, -100};
            ball->setParent(workspace.shared_from_this());
        }
        world->updateBodies();
        state.ResumeTiming();
        for (int i = 0; i < kDemolitionSteps; ++i) {
            const double start = wallSeconds();
            world->step(kStep);
            times.push_back(wallSeconds() - start);
        }
        state.PauseTiming();
        fallen = static_cast<int>(std::count_if(bricks.begin(), bricks.end(), [](const auto& brick) {
            return brick.first->CFrame.position.y < brick.second - 1;
        }));
        world.reset();
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    double total = 0;
    for (double t : times) total += t;
    state.counters["mean_ms"] = total / static_cast<double>(times.size()) * 1e3;
    state.counters["p95_ms"] = times[times.size() * 95 / 100] * 1e3;
    state.counters["worst_ms"] = times.back() * 1e3;
    state.counters["fallen"] = fallen;
}
BENCHMARK(BM_DemolitionOfThreeWalls)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000 bricks (4 x 1.2 x 2) on a floor, in 200 columns of five or lying one by one, each column's
// top brick or each lone brick pushed a little every step, to and fro, which keeps it awake.
template <bool Columns>
struct PushedBricks {
    std::shared_ptr<DataModel> game = DataModel::create();
    std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();
    std::vector<std::shared_ptr<Part>> pushed;
    bool flip = false;

    PushedBricks() {
        world->attach(*game);
        Workspace& workspace = *game->workspace();
        addPart(workspace, Vec3{400, 2, 400}, Vec3{0, -1, 0}, true);
        const int spots = Columns ? 200 : 1000, height = Columns ? 5 : 1;
        for (int spot = 0; spot < spots; ++spot) {
            const double x = (spot % 40) * 8.0 - 160, z = (spot / 40) * 6.0 - 80;
            for (int level = 0; level < height; ++level) {
                auto brick = addPart(workspace, Vec3{4, 1.2, 2}, Vec3{x, 1.2 * (level + 0.5), z}, false);
                if (level + 1 == height) pushed.push_back(brick);
            }
        }
        for (int i = 0; i < 30; ++i) step();
    }
    void step() {
        flip = !flip;
        for (const auto& brick : pushed) world->applyImpulse(*brick, Vec3{flip ? 1.0 : -1.0, 0, 0}, false);
        world->step(kStep);
    }
};

// Goal: the columns cost at most 1.5 times what the lone bricks cost (columns_cost_over_lone).
void BM_TwoHundredColumnsAgainstThousandLoneBricks(benchmark::State& state) {
    alternate<PushedBricks<true>, PushedBricks<false>>(state, 600, "columns", "lone", wallSeconds);
}
BENCHMARK(BM_TwoHundredColumnsAgainstThousandLoneBricks)->Iterations(2)->Unit(benchmark::kMillisecond);

// Anchored cubes that touch nothing, all moved a little every step as scripts move lifts and
// doors: each is a kinematic body while it moves. seconds_per_part should stay about the same
// whatever the count.
void BM_AnchoredPartsMovedEveryStep(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    auto game = DataModel::create();
    PhysicsWorld world;
    world.attach(*game);
    Workspace& workspace = *game->workspace();
    std::vector<std::shared_ptr<Part>> parts;
    for (int i = 0; i < count; ++i) {
        parts.push_back(addPart(workspace, Vec3{1, 1, 1}, Vec3{(i % 100) * 3.0, 10 + (i / 100) * 3.0, 0}, true));
    }
    world.step(kStep);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& part : parts) part->setCFrame(CFrame::fromPosition(part->CFrame.position + Vec3{0, 0.1, 0}));
        state.ResumeTiming();
        world.step(kStep);
    }
    state.counters["seconds_per_part"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnchoredPartsMovedEveryStep)->Arg(5000)->Arg(20000)->Iterations(60)->Unit(benchmark::kMillisecond);

// 10,000 unanchored parts made at one point, far past the limits on body pairs and solved
// contacts. Each timed iteration is one step after the first (which builds the bodies);
// peak_mib: the rise of the process's peak resident memory over the scene's life.
void BM_TenThousandPartsAtOnePoint(benchmark::State& state) {
    test::resetPeak();
    const double before = static_cast<double>(test::statusBytes("VmRSS"));
    {
        auto game = DataModel::create();
        PhysicsWorld world;
        world.attach(*game);
        for (int i = 0; i < 10000; ++i) addPart(*game->workspace(), Vec3{4, 1, 2}, Vec3{0, 0, 0}, false);
        world.step(kStep);
        for (auto _ : state) world.step(kStep);
        state.counters["body_pairs"] = static_cast<double>(world.bodyPairCount());
        state.counters["solved_contacts"] = static_cast<double>(world.solvedContactCount());
    }
    state.counters["peak_mib"] = (static_cast<double>(test::statusBytes("VmHWM")) - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_TenThousandPartsAtOnePoint)->Iterations(3)->Unit(benchmark::kMillisecond);

// A pair cache held full elsewhere: 300 blocks asleep on a floor under 240 anchored zones that
// collide with nothing (CanCollide off, CanTouch on), each overlapping every block.
void fillPairCache(Workspace& workspace) {
    addPart(workspace, Vec3{400, 2, 400}, Vec3{0, -1, 0}, true);
    for (int i = 0; i < 300; ++i) addPart(workspace, Vec3{2, 2, 2}, Vec3{(i % 18) * 6.0 - 51, 1, (i / 18) * 6.0 - 51}, false);
    for (int i = 0; i < 240; ++i) {
        auto zone = addPart(workspace, Vec3{160, 8, 160}, Vec3{0, 2, 0}, true);
        zone->CanCollide = false;
        zone->firePropertyChanged("CanCollide");
    }
}

// Anchored parts of 1 x 1 x 1, 3 studs apart on a grid away from everything: they touch nothing.
std::vector<std::shared_ptr<Part>> addLoneParts(Workspace& workspace, int count) {
    std::vector<std::shared_ptr<Part>> parts;
    parts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        parts.push_back(addPart(workspace, Vec3{1, 1, 1}, Vec3{1000.0 + (i % 200) * 3.0, 50, (i / 200) * 3.0}, true));
    }
    return parts;
}

// 20,000 lone parts whose CanCollide (or Size) changes before every step, beside a full pair cache
// or in a world without it.
template <bool FullPairCache>
struct LonePartsChanging {
    std::shared_ptr<DataModel> game = DataModel::create();
    std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();
    std::vector<std::shared_ptr<Part>> parts;
    bool changeSize = false;
    bool flip = false;

    explicit LonePartsChanging(bool size) : changeSize(size) {
        world->attach(*game);
        if (FullPairCache) fillPairCache(*game->workspace());
        parts = addLoneParts(*game->workspace(), 20000);
        for (int i = 0; i < 60; ++i) world->step(kStep);  // the blocks fall asleep
    }
    void step() {
        flip = !flip;
        for (const auto& part : parts) {
            if (changeSize) {
                part->setSize(flip ? Vec3{1.2, 1.2, 1.2} : Vec3{1, 1, 1});
            } else {
                part->CanCollide = !flip;
                part->firePropertyChanged("CanCollide");
            }
        }
        world->step(kStep);
    }
};

// Each timed step changes all 20,000 parts, in the world with the full pair cache and in the one
// without it in alternation; full_cost_over_empty is the goal's figure (at most about 2).
void BM_TwentyThousandLonePartsChangedBesideAFullPairCache(benchmark::State& state) {
    const bool size = state.range(0) != 0;
    const int steps = 10;
    double full = 0, empty = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto a = std::make_unique<LonePartsChanging<true>>(size);
        auto b = std::make_unique<LonePartsChanging<false>>(size);
        state.counters["body_pairs"] = static_cast<double>(a->world->bodyPairCount());
        state.ResumeTiming();
        for (int i = 0; i < steps; ++i) {
            double start = threadSeconds();
            a->step();
            full += threadSeconds() - start;
            start = threadSeconds();
            b->step();
            empty += threadSeconds() - start;
        }
        state.PauseTiming();
        a.reset();
        b.reset();
        state.ResumeTiming();
    }
    const double total = static_cast<double>(state.iterations()) * steps;
    state.SetLabel(size ? "Size" : "CanCollide");
    state.counters["full_ms_per_step"] = full / total * 1e3;
    state.counters["empty_ms_per_step"] = empty / total * 1e3;
    state.counters["full_cost_over_empty"] = full / empty;
}
BENCHMARK(BM_TwentyThousandLonePartsChangedBesideAFullPairCache)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// detach() of a world of 60,000 lone parts with the full pair cache, of one without it and of the
// full pair cache alone, in alternation. lone_parts_full_over_empty: what the lone parts cost beside
// the full cache (the full world less the cache alone) over what they cost without it; about 1 is
// the goal.
void BM_DetachSixtyThousandLonePartsBesideAFullPairCache(benchmark::State& state) {
    double full = 0, empty = 0, cacheAlone = 0;
    for (auto _ : state) {
        for (int scene = 0; scene < 3; ++scene) {
            state.PauseTiming();
            auto game = DataModel::create();
            auto world = std::make_unique<PhysicsWorld>();
            world->attach(*game);
            // The lone parts first: each of their removals then finds the cache full.
            std::vector<std::shared_ptr<Part>> parts;
            if (scene != 2) parts = addLoneParts(*game->workspace(), 60000);
            if (scene != 1) fillPairCache(*game->workspace());
            world->step(kStep);
            if (scene == 0) state.counters["body_pairs"] = static_cast<double>(world->bodyPairCount());
            state.ResumeTiming();
            const double start = threadSeconds();
            world->detach();
            (scene == 0 ? full : scene == 1 ? empty : cacheAlone) += threadSeconds() - start;
            state.PauseTiming();
            world.reset();
            parts.clear();
            game.reset();
            state.ResumeTiming();
        }
    }
    const double total = static_cast<double>(state.iterations());
    state.counters["full_seconds"] = full / total;
    state.counters["empty_seconds"] = empty / total;
    state.counters["cache_alone_seconds"] = cacheAlone / total;
    state.counters["full_cost_over_empty"] = full / empty;
    state.counters["lone_parts_full_over_empty"] = (full - cacheAlone) / empty;
}
BENCHMARK(BM_DetachSixtyThousandLonePartsBesideAFullPairCache)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace brivel
