// A frame of 100 walking characters, each with its player's ControlScript and CameraScript and
// its own Animate script, driven by held keys (forward for a second, back for a second).
// "script_ms" is the processor time of the frame's script phases (render-step bindings,
// RunService signals, the host's step); the Animate handlers run inside the physics step, so the
// whole cost of the scripts is the frame's time minus that of BM_EngineOnlyFrame, which does the
// same walking and animation from C++. BM_EmptyScriptsFrame runs, per character, two empty
// render-step bindings and an empty Running handler: the floor the host's calls set.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "classes/Animation.h"
#include "classes/AnimationTrack.h"
#include "classes/Humanoid.h"
#include "classes/Scripts.h"
#include "support/CoreScriptsGame.h"

namespace {

using brivel::Vec3;

constexpr int kKeyW = 119;
constexpr int kKeyS = 115;
constexpr int kFramesPerLeg = 60;

enum class Scripts { Core, None, Empty };

const char* const kEmptyScript = R"(
local RunService = game:GetService("RunService")
RunService:BindToRenderStep("Control", 100, function() end)
RunService:BindToRenderStep("Camera", 200, function() end)
script.Parent:WaitForChild("Humanoid").Running:Connect(function() end)
)";

struct Crowd {
    Crowd(int count, Scripts scripts) {
        for (int i = 0; i < count; ++i) {
            auto player = world.addPlayer("Player" + std::to_string(i + 1), i + 1);
            const Vec3 place{(i % 10) * 8.0 - 36.0, 3.1, (i / 10) * 8.0 - 36.0};
            auto character = world.spawn(*player, place);
            if (scripts == Scripts::Core) {
                world.startScripts(*player);
                world.startScripts(*character);
            } else if (scripts == Scripts::Empty) {
                auto empty = std::make_shared<brivel::LocalScript>();
                empty->Source = kEmptyScript;
                empty->setParent(character);
                world.host->startScript(empty);
            }
            humanoids.push_back(std::dynamic_pointer_cast<brivel::Humanoid>(character->findFirstChild("Humanoid")));
        }
        if (scripts != Scripts::Core) {
            // The engine walks and animates the crowd itself.
            auto walk = std::make_shared<brivel::Animation>();
            walk->Name = "walk";
            walk->AnimationId = "bvcore://animations/walk.json";
            for (const auto& humanoid : humanoids) {
                auto animator = std::dynamic_pointer_cast<brivel::Animator>(humanoid->findFirstChildOfClass("Animator"));
                animator->loadAnimation(walk)->play(0.1, 1, 1);
            }
        }
        for (int i = 0; i < 30; ++i) world.frame();
    }

    brivel::test::CoreScriptsGame world;
    std::vector<std::shared_ptr<brivel::Humanoid>> humanoids;
};

void BM_CoreScriptsFrame(benchmark::State& state) {
    Crowd crowd(static_cast<int>(state.range(0)), Scripts::Core);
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

void walkFromCpp(benchmark::State& state, Scripts scripts) {
    Crowd crowd(static_cast<int>(state.range(0)), scripts);
    double scriptSeconds = 0;
    long frame = 0;
    for (auto _ : state) {
        const bool forward = (frame / kFramesPerLeg) % 2 == 0;
        for (const auto& humanoid : crowd.humanoids) humanoid->move(Vec3{0, 0, forward ? -1.0 : 1.0}, true);
        crowd.world.frame(brivel::test::CoreScriptsGame::kFrame, &scriptSeconds);
        ++frame;
    }
    state.counters["script_ms"] = benchmark::Counter(scriptSeconds * 1000, benchmark::Counter::kAvgIterations);
}

void BM_EngineOnlyFrame(benchmark::State& state) { walkFromCpp(state, Scripts::None); }
BENCHMARK(BM_EngineOnlyFrame)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_EmptyScriptsFrame(benchmark::State& state) { walkFromCpp(state, Scripts::Empty); }
BENCHMARK(BM_EmptyScriptsFrame)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
