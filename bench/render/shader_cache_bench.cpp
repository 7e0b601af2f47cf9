// Renderer start with the program cache cold (every program compiled) and warm (every program
// loaded from its binary). Mesa's own shader cache, on by default, makes a cold start cheaper
// than a first compile ever; with MESA_SHADER_CACHE_DISABLE=true llvmpipe hands out no program
// binaries at all, so every start compiles.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "render/Renderer.h"
#include "render/RendererImpl.h"

namespace {

namespace fs = std::filesystem;

fs::path benchFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "brivel-cache-bench-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()) ? pattern : std::string());
    }();
    setenv("LOCALAPPDATA", folder.c_str(), 1);
    return folder;
}

void startOnce(benchmark::State& state) {
    brivel::Renderer renderer;
    std::string error;
    if (!renderer.initHeadless(64, 64, brivel::RenderSettings{}, error)) state.SkipWithError(error.c_str());
    state.counters["compiled"] = renderer.impl()->programsCompiled;
    state.counters["loaded"] = renderer.impl()->programsLoaded;
}

void BM_StartWithColdProgramCache(benchmark::State& state) {
    const fs::path folder = benchFolder();
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(folder / "Brivel", ignored);
        state.ResumeTiming();
        startOnce(state);
    }
}
BENCHMARK(BM_StartWithColdProgramCache)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_StartWithWarmProgramCache(benchmark::State& state) {
    benchFolder();
    startOnce(state);  // fills the cache
    for (auto _ : state) startOnce(state);
}
BENCHMARK(BM_StartWithWarmProgramCache)->Unit(benchmark::kMillisecond);

}  // namespace
