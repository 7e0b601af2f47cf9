#include "core/Log.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path benchLogPath() {
    return fs::temp_directory_path() / ("log_bench_" + std::to_string(getpid())) / "bench.log";
}

// Lines written to a file, each flushed, with the console off: what a game's log costs per line.
void BM_LogLineToFile(benchmark::State& state) {
    const fs::path path = benchLogPath();
    if (state.thread_index() == 0)
        brivel::Log::init(path.string(), false, false);
    const std::string message = "Loaded mesh 1234567 with 5120 triangles in 3.2 ms";
    for (auto _ : state)
        brivel::Log::write(brivel::LogLevel::Info, "Mesh", message);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        brivel::Log::shutdown();
        state.counters["file_bytes"] = double(fs::file_size(path));
        fs::remove_all(path.parent_path());
    }
}
BENCHMARK(BM_LogLineToFile);
BENCHMARK(BM_LogLineToFile)->Threads(4)->UseRealTime();

// The same with a sink attached, as in the studio.
void BM_LogLineToFileAndSink(benchmark::State& state) {
    const fs::path path = benchLogPath();
    brivel::Log::init(path.string(), false, false);
    size_t received = 0;
    brivel::Log::setSink([&](brivel::LogLevel, std::string_view, std::string_view message) {
        received += message.size();
    });
    for (auto _ : state)
        brivel::Log::write(brivel::LogLevel::Output, "Server", "Player joined: Player1");
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(state.iterations());
    brivel::Log::setSink({});
    brivel::Log::shutdown();
    fs::remove_all(path.parent_path());
}
BENCHMARK(BM_LogLineToFileAndSink);

// A DEBUG line outside verbose mode: one flag test.
void BM_LogDebugLineGated(benchmark::State& state) {
    brivel::Log::init("", false, false);
    for (auto _ : state)
        brivel::Log::write(brivel::LogLevel::Debug, "Net", "packet");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogDebugLineGated);

} // namespace
