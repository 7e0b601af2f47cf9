// One frame of temporary multiplayer with 50 remote players: snapshots applied as they arrive,
// every avatar sampled, placed and animated; and the reading of one reply.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/DataModel.h"
#include "core/Log.h"
#include "net/TempMultiplayer.h"
#include "platform/AssetStore.h"
#include "support/http/FakeHttpClient.h"

namespace {

void BM_TempMultiplayerFrame(benchmark::State& state) {
    const int remotes = static_cast<int>(state.range(0));
    brivel::Log::setSink([](brivel::LogLevel, std::string_view, std::string_view) {});
    brivel::AssetStore store;
    store.coreAssetRoot = std::filesystem::path(BRIVEL_SOURCE_DIR) / "data" / "assets";
    auto model = brivel::DataModel::create();
    model->assetStore = &store;

    // Every player walks in its own circle; each reply stamps the states with the server time.
    const double start = brivel::TempMultiplayer::now();
    brivel::test::FakeHttpClient http;
    http.setHandler([&](const brivel::HttpRequest&) {
        const double t = brivel::TempMultiplayer::now() - start;
        std::string players;
        for (int i = 0; i < remotes; ++i) {
            const double a = t + i;
            players += (i ? "," : "") + std::string(R"({"userId": )") + std::to_string(100 + i) +
                       R"(, "position": [)" + std::to_string(10 * std::cos(a) + i * 8) + ", 3, " +
                       std::to_string(10 * std::sin(a)) + R"(], "yaw": )" + std::to_string(a) +
                       R"(, "speed": 10, "t": )" + std::to_string(static_cast<long long>(t * 1000)) + "}";
        }
        return brivel::HttpResponse{200, R"({"players": [)" + players + "]}", {}, ""};
    });
    {
        brivel::TempMultiplayer sync(http, brivel::TempMultiplayerConfig{"https://h", 42, "T", "", 1, 100, 5000}, *model);
        sync.start();
        for (int i = 0; i < 300 && sync.remotePlayers().size() < static_cast<std::size_t>(remotes); ++i) {
            sync.update(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (sync.remotePlayers().size() != static_cast<std::size_t>(remotes)) state.SkipWithError("remotes did not appear");
        const bool paced = state.range(1) != 0;
        for (auto _ : state) {
            if (!paced) {
                sync.update(1.0 / 60);
                continue;
            }
            // Frames 16 ms apart, so replies arrive at their real rate among the frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            const auto begin = std::chrono::steady_clock::now();
            sync.update(1.0 / 60);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }
        state.counters["remotes"] = static_cast<double>(sync.remotePlayers().size());
    }
    model.reset();
    brivel::Log::setSink({});
}
// Back to back (replies amortised over many frames), and paced at 60 frames a second.
BENCHMARK(BM_TempMultiplayerFrame)->Args({50, 0})->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_TempMultiplayerFrame)->Args({50, 1})->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(240);

// Reading one reply of 100 players, each with six body colours and three hats.
void BM_ParseSyncReply(benchmark::State& state) {
    std::string players;
    for (int i = 0; i < 100; ++i) {
        players += (i ? "," : "") + std::string(R"({"userId": )") + std::to_string(100 + i) +
                   R"(, "name": "Player", "position": [1.5, 3, -2.25], "yaw": 0.5, "state": "Running", "speed": 8,)"
                   R"( "t": 123456, "hats": [1, 2, 3], "bodyColors": {"headColor": "#f5cd30", "torsoColor": 23,)"
                   R"( "leftArmColor": [245, 205, 48], "rightArmColor": {"r": 0.9, "g": 0.8, "b": 0.2},)"
                   R"( "leftLegColor": "Bright blue", "rightLegColor": 1003}})";
    }
    const std::string body = R"({"players": [)" + players + "]}";
    for (auto _ : state) {
        brivel::TempMultiplayer::Snapshot snapshot;
        std::string error;
        if (!brivel::TempMultiplayer::parseSync(body, snapshot, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(snapshot.players.data());
    }
}
BENCHMARK(BM_ParseSyncReply)->Unit(benchmark::kMicrosecond);

}  // namespace
