// From starting BrivelClient on the sample game to its first frame in the window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "client/ClientProcess.h"

namespace brivel::test {
namespace {

// Seconds from the start to the first frame, or a negative number when none was shown.
double startToFirstFrame(const ClientRun& client) {
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point firstFrame{};
    const ClientResult result =
        client.run({"--debug", "--run", "1", "--package", BRIVEL_SAMPLE_PACKAGE}, [&](int pid) {
            for (unsigned long window : findWindows(pid, "Sample Place - Brivel")) {
                if (!windowShowsAFrame(window)) continue;
                firstFrame = std::chrono::steady_clock::now();
                return requestWindowClose(window);
            }
            return false;
        });
    if (result.exitCode != 0 || firstFrame == std::chrono::steady_clock::time_point{}) return -1;
    return std::chrono::duration<double>(firstFrame - started).count();
}

// Argument 0: a first start (empty per-user folder, so no shader cache); 1: a later start.
void BM_StartupToFirstFrame(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    const auto root = std::filesystem::temp_directory_path() / "brivel_startup_bench";
    std::filesystem::remove_all(root);
    if (warm && startToFirstFrame(ClientRun(root)) < 0) state.SkipWithError("the sample game did not show a frame");
    for (auto _ : state) {
        if (!warm) std::filesystem::remove_all(root);
        const double seconds = startToFirstFrame(ClientRun(root));
        if (seconds < 0) {
            state.SkipWithError("the sample game did not show a frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_StartupToFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace brivel::test
