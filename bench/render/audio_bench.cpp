// Mixing cost: 32 looping voices (half of them spatialised) mixed by the headless mixer. One
// iteration mixes one second of sound, so its time in ms / 10 is the share of real time in percent
// (goal: under 2%, i.e. under 20 ms).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/WavTestFile.h"
#include "classes/Sound.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "platform/AssetStore.h"
#include "render/AudioEngine.h"

namespace {

void BM_Mix32VoicesForOneSecond(benchmark::State& state) {
    auto files = std::make_shared<std::map<std::string, std::string>>();
    (*files)["a.wav"] = brivel::testing::toneFile(48000, 1.0, 440);
    (*files)["b.wav"] = brivel::testing::toneFile(44100, 1.0, 330);  // resampled
    brivel::AssetStore store;
    store.packageFiles = files;
    auto game = brivel::DataModel::create();
    brivel::AudioEngine engine;
    if (!engine.init(&store, true)) {
        state.SkipWithError("no mixer");
        return;
    }
    game->audioEngine = &engine;
    std::vector<std::shared_ptr<brivel::Sound>> sounds;
    for (int i = 0; i < 32; ++i) {
        std::shared_ptr<brivel::Instance> parent = game->getService("Workspace");
        if (i % 2) {
            auto part = std::dynamic_pointer_cast<brivel::BasePart>(brivel::ClassRegistry::create("Part"));
            part->setParent(parent);
            part->setPosition({i * 3.0, 0, -20});
            parent = part;
        }
        auto sound = std::dynamic_pointer_cast<brivel::Sound>(brivel::ClassRegistry::create("Sound"));
        sound->SoundId = i % 4 < 2 ? "bvasset://a.wav" : "bvasset://b.wav";
        sound->Looped = true;
        sound->PlaybackSpeed = 0.75 + 0.02 * i;
        sound->setParent(parent);
        sound->play();
        sounds.push_back(sound);
    }
    // One second of sound per iteration in 60 frames, each with an update, as a game runs it.
    constexpr int kFrames = 60;
    std::vector<float> out(48000 / kFrames * 2);
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            engine.update(brivel::CFrame{});
            engine.readMixed(out.data(), out.size() / 2);
        }
        benchmark::DoNotOptimize(out.data());
    }
    game->audioEngine = nullptr;
}
BENCHMARK(BM_Mix32VoicesForOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
