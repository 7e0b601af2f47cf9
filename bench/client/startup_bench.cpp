// From starting BrivelClient on the sample game to its first frame in the window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "client/ClientProcess.h"

namespace brivel::test {
namespace {

void BM_StartupToFirstFrame(benchmark::State& state) {
    const auto root = std::filesystem::temp_directory_path() / "brivel_startup_bench";
    for (auto _ : state) {
        std::filesystem::remove_all(root);
        ClientRun client(root);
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
        if (result.exitCode != 0 || firstFrame == std::chrono::steady_clock::time_point{}) {
            state.SkipWithError("the sample game did not show a frame");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(firstFrame - started).count());
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace brivel::test
