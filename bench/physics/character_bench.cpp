// Fifty characters walking about a baseplate scattered with obstacles, or riding lifts; fifty
// characters standing pressed under one ceiling, or free; one character among 200 parts that
// overlap it.

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "classes/Humanoid.h"
#include "classes/JointInstance.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "physics/PhysicsWorld.h"

namespace brivel {
namespace {

std::shared_ptr<Part> addPart(const std::shared_ptr<Instance>& parent, const char* name, const Vec3& size, const Vec3& position,
                              bool anchored) {
    auto part = std::make_shared<Part>();
    part->setName(name);
    part->setSize(size);
    part->setCFrame(CFrame::fromPosition(position));
    part->Anchored = anchored;
    part->setParent(parent);
    return part;
}

// A six-part rig: root, torso, head, two arms and two legs joined by Motor6Ds.
std::shared_ptr<Humanoid> addCharacter(Workspace& workspace, const Vec3& feet) {
    auto model = std::make_shared<Model>();
    auto root = addPart(model, "HumanoidRootPart", Vec3{2, 2, 1}, feet + Vec3{0, 3, 0}, false);
    const struct {
        const char* name;
        Vec3 size, offset;
    } limbs[] = {{"Torso", {2, 2, 1}, {0, 0, 0}},     {"Head", {2, 1, 1}, {0, 1.5, 0}},
                 {"Left Arm", {1, 2, 1}, {-1.5, 0, 0}}, {"Right Arm", {1, 2, 1}, {1.5, 0, 0}},
                 {"Left Leg", {1, 2, 1}, {-0.5, -2, 0}}, {"Right Leg", {1, 2, 1}, {0.5, -2, 0}}};
    for (const auto& limb : limbs) {
        auto part = addPart(model, limb.name, limb.size, feet + Vec3{0, 3, 0} + limb.offset, false);
        part->CanCollide = false;
        auto motor = std::make_shared<Motor6D>();
        motor->Part0 = root;
        motor->Part1 = part;
        motor->C0 = CFrame::fromPosition(limb.offset);
        motor->setParent(root);
    }
    auto humanoid = std::make_shared<Humanoid>();
    humanoid->setParent(model);
    model->setParent(workspace.shared_from_this());
    return humanoid;
}

// A baseplate with 200 low anchored obstacles of several sizes scattered over it.
void addFloorAndObstacles(const std::shared_ptr<Instance>& root) {
    addPart(root, "Baseplate", Vec3{512, 2, 512}, Vec3{0, -1, 0}, true);
    for (int i = 0; i < 200; ++i) {
        const double x = std::fmod(i * 37.0, 200) - 100, z = std::fmod(i * 53.0, 200) - 100;
        addPart(root, "Obstacle", Vec3{2.0 + i % 4, 0.5 + (i % 5) * 0.5, 2.0 + i % 3}, Vec3{x, 0.25 + (i % 5) * 0.25, z}, true);
    }
}

void BM_FiftyCharactersWalking(benchmark::State& state) {
    auto game = DataModel::create();
    PhysicsWorld world;
    world.attach(*game);
    Workspace& workspace = *game->workspace();
    auto root = workspace.shared_from_this();
    addFloorAndObstacles(root);
    std::vector<std::shared_ptr<Humanoid>> characters;
    for (int i = 0; i < 50; ++i) characters.push_back(addCharacter(workspace, Vec3{(i % 10) * 12.0 - 60, 0, (i / 10) * 12.0 - 30}));
    constexpr double kStep = 1.0 / 60;
    for (int i = 0; i < 30; ++i) world.step(kStep);
    int steps = 0;
    for (auto _ : state) {
        // Each character turns its walk every second and jumps now and then.
        if (steps % 60 == 0) {
            state.PauseTiming();
            for (size_t i = 0; i < characters.size(); ++i) {
                const double angle = static_cast<double>(i * 7 + static_cast<size_t>(steps / 60) * 3);
                characters[i]->move(Vec3{std::cos(angle), 0, std::sin(angle)}, false);
                if ((i + static_cast<size_t>(steps / 60)) % 5 == 0) characters[i]->Jump = true;
            }
            state.ResumeTiming();
        }
        world.step(kStep);
        ++steps;
    }
    state.counters["bodies"] = static_cast<double>(world.bodyCount());
}
BENCHMARK(BM_FiftyCharactersWalking)->Iterations(600)->Unit(benchmark::kMillisecond);

// Fifty characters each standing on an anchored lift that a script moves up and down every step,
// among the same obstacles: each step carries every character along its lift's move.
void BM_FiftyCharactersOnMovingLifts(benchmark::State& state) {
    auto game = DataModel::create();
    PhysicsWorld world;
    world.attach(*game);
    Workspace& workspace = *game->workspace();
    auto root = workspace.shared_from_this();
    addFloorAndObstacles(root);
    std::vector<std::shared_ptr<Part>> lifts;
    std::vector<Vec3> places;
    for (int i = 0; i < 50; ++i) {
        const Vec3 place{(i % 10) * 12.0 - 60, 5, (i / 10) * 12.0 - 30};
        lifts.push_back(addPart(root, "Lift", Vec3{10, 1, 10}, place, true));
        places.push_back(place);
        addCharacter(workspace, place + Vec3{0, 0.5, 0});
    }
    constexpr double kStep = 1.0 / 60;
    for (int i = 0; i < 30; ++i) world.step(kStep);
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Up and down 4 studs each way, at up to 10 studs/s, each lift a little after the one before.
        for (size_t i = 0; i < lifts.size(); ++i) {
            const double height = 4 * std::sin(steps * kStep * 2.5 + static_cast<double>(i));
            lifts[i]->setCFrame(CFrame::fromPosition(places[i] + Vec3{0, height, 0}));
        }
        state.ResumeTiming();
        world.step(kStep);
        ++steps;
    }
    state.counters["bodies"] = static_cast<double>(world.bodyCount());
}
BENCHMARK(BM_FiftyCharactersOnMovingLifts)->Iterations(600)->Unit(benchmark::kMillisecond);

// Fifty characters standing on a baseplate, each step, with a ceiling whose underside is 4 over
// the baseplate (made once they stand, it presses each head 1 stud: Arg 1), or 1.5 higher (they
// stand free: Arg 0). Walking (Arg 2 and 3: free and pressed), each turns its walk every second.
void BM_FiftyCharactersUnderACeiling(benchmark::State& state) {
    const bool pressed = state.range(0) % 2 == 1;
    const bool walking = state.range(0) >= 2;
    auto game = DataModel::create();
    PhysicsWorld world;
    world.attach(*game);
    Workspace& workspace = *game->workspace();
    auto root = workspace.shared_from_this();
    addPart(root, "Baseplate", Vec3{512, 2, 512}, Vec3{0, -1, 0}, true);
    std::vector<std::shared_ptr<Humanoid>> characters;
    for (int i = 0; i < 50; ++i) characters.push_back(addCharacter(workspace, Vec3{(i % 10) * 6.0 - 30, 0, (i / 10) * 6.0 - 15}));
    constexpr double kStep = 1.0 / 60;
    for (int i = 0; i < 30; ++i) world.step(kStep);
    addPart(root, "Ceiling", Vec3{200, 1, 200}, Vec3{0, pressed ? 4.5 : 6, 0}, true);
    for (int i = 0; i < 30; ++i) world.step(kStep);
    int steps = 0;
    for (auto _ : state) {
        if (walking && steps % 60 == 0) {
            state.PauseTiming();
            for (size_t i = 0; i < characters.size(); ++i) {
                const double angle = static_cast<double>(i * 7 + static_cast<size_t>(steps / 60) * 3);
                characters[i]->move(Vec3{std::cos(angle), 0, std::sin(angle)}, false);
            }
            state.ResumeTiming();
        }
        world.step(kStep);
        ++steps;
    }
    state.counters["bodies"] = static_cast<double>(world.bodyCount());
}
BENCHMARK(BM_FiftyCharactersUnderACeiling)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(600)->Unit(benchmark::kMillisecond);

// One character standing (Arg 0) or walking to and fro under them (Arg 1) among 200 thin anchored
// plates 40 studs wide stacked over its middle, each overlapping its capsule, made once it stands;
// Arg 2: the same plates 1.5 studs higher, where 80 of them overlap it.
void BM_CharacterAmongTwoHundredPlates(benchmark::State& state) {
    const bool walking = state.range(0) == 1;
    const double raised = state.range(0) == 2 ? 1.5 : 0;
    auto game = DataModel::create();
    PhysicsWorld world;
    world.attach(*game);
    Workspace& workspace = *game->workspace();
    auto root = workspace.shared_from_this();
    addPart(root, "Baseplate", Vec3{512, 2, 512}, Vec3{0, -1, 0}, true);
    auto character = addCharacter(workspace, Vec3{0, 0, 0});
    constexpr double kStep = 1.0 / 60;
    for (int i = 0; i < 30; ++i) world.step(kStep);
    for (int i = 0; i < 200; ++i) addPart(root, "Plate", Vec3{40, 0.1, 40}, Vec3{0, 2.7 + 0.01 * i + raised, 0}, true);
    for (int i = 0; i < 30; ++i) world.step(kStep);
    int steps = 0;
    for (auto _ : state) {
        if (walking && steps % 30 == 0) {
            state.PauseTiming();
            character->move(Vec3{(steps / 30) % 2 == 0 ? 1.0 : -1.0, 0, 0}, false);
            state.ResumeTiming();
        }
        world.step(kStep);
        ++steps;
    }
    state.counters["bodies"] = static_cast<double>(world.bodyCount());
}
BENCHMARK(BM_CharacterAmongTwoHundredPlates)->Arg(0)->Arg(1)->Arg(2)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivel
