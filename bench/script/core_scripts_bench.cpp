// A frame of 100 walking characters, each with its player's ControlScript and CameraScript and
// its own Animate script, driven by held keys (forward for a second, back for a second). The
// "script_ms" counter is the time of the frame's script phases; the engine-only benchmark does
// the same walking and animation from C++, so the difference of the two frames is what the
// scripts cost in all.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "classes/Animation.h"
#include "classes/AnimationTrack.h"
#include "classes/Humanoid.h"
#include "support/CoreScriptsGame.h"

namespace {

using brivel::Vec3;

constexpr int kKeyW = 119;
constexpr int kKeyS = 115;
constexpr int kFramesPerLeg = 60;

struct Crowd {
    explicit Crowd(int count, bool scripts) {
        for (int i = 0; i < count; ++i) {
            auto player = world.addPlayer("Player" + std::to_string(i + 1), i + 1);
            const Vec3 place{(i % 10) * 8.0 - 36.0, 3.1, (i / 10) * 8.0 - 36.0};
            auto character = world.spawn(*player, place);
            if (scripts) {
                world.startScripts(*player);
                world.startScripts(*character);
            }
            humanoids.push_back(std::dynamic_pointer_cast<brivel::Humanoid>(character->findFirstChild("Humanoid")));
            characters.push_back(character);
        }
        for (int i = 0; i < 30; ++i) world.frame();
    }

    brivel::test::CoreScriptsGame world;
    std::vector<std::shared_ptr<brivel::Model>> characters;
    std::vector<std::shared_ptr<brivel::Humanoid>> humanoids;
};

void BM_CoreScriptsFrame(benchmark::State& state) {
    Crowd crowd(static_cast<int>(state.range(0)), true);
    brivel::UserInputService& input = crowd.world.input();
    double scriptSeconds = 0;
    long frame = 0;
    for (auto _ : state) {
        if (frame % kFramesPerLeg == 0) {
            const bool forward = (frame / kFramesPerLeg) % 2 == 0;
            input.injectKey(forward ? kKeyS : kKeyW, false);
            input.injectKey(forward ? kKeyW : kKeyS, true);
        }
        crowd.world.frame(brivel::test::CoreScriptsGame::kFrame, &scriptSeconds);
        ++frame;
    }
    state.counters["script_ms"] = benchmark::Counter(scriptSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CoreScriptsFrame)->Arg(100)->Unit(benchmark::kMillisecond);

// The same crowd without scripts: C++ makes the walk requests and plays the walk animation.
void BM_EngineOnlyFrame(benchmark::State& state) {
    Crowd crowd(static_cast<int>(state.range(0)), false);
    auto walk = std::make_shared<brivel::Animation>();
    walk->Name = "walk";
    walk->AnimationId = "bvcore://animations/walk.json";
    for (const auto& humanoid : crowd.humanoids) {
        auto animator = std::dynamic_pointer_cast<brivel::Animator>(humanoid->findFirstChildOfClass("Animator"));
        animator->loadAnimation(walk)->play(0.1, 1, 1);
    }
    long frame = 0;
    for (auto _ : state) {
        const bool forward = (frame / kFramesPerLeg) % 2 == 0;
        for (const auto& humanoid : crowd.humanoids) humanoid->move(Vec3{0, 0, forward ? -1.0 : 1.0}, true);
        crowd.world.frame();
        ++frame;
    }
}
BENCHMARK(BM_EngineOnlyFrame)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
