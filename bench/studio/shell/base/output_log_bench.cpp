// Adding lines to the output log, and finding script locations in long lines.
#include <benchmark/benchmark.h>

#include <string>

#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/ScriptLocation.h"

namespace {

void BM_OutputLogAdd(benchmark::State& state) {
    studio::OutputLog& log = studio::OutputLog::get();
    const std::string line = "Workspace.Model.Script:12: attempt to index nil with 'Position'";
    for (auto _ : state) log.add(studio::OutputLevel::Error, "Server", line);
    state.SetItemsProcessed(state.iterations());
    log.clear();
}
BENCHMARK(BM_OutputLogAdd);

// A megabyte of service names without a colon: the shape that made the old pattern backtrack.
void BM_ScriptLocationMegabyteOfNames(benchmark::State& state) {
    std::string text;
    while (text.size() < (1u << 20)) text += "Workspace.";
    for (auto _ : state) benchmark::DoNotOptimize(studio::findScriptLocation(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ScriptLocationMegabyteOfNames)->Unit(benchmark::kMillisecond);

// A megabyte of ordinary prose with the location at its end.
void BM_ScriptLocationMegabyteOfText(benchmark::State& state) {
    std::string text;
    while (text.size() < (1u << 20)) text += "the quick brown fox jumps over the lazy dog ";
    text += "Workspace.Model.Script:12: boom";
    for (auto _ : state) benchmark::DoNotOptimize(studio::findScriptLocation(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ScriptLocationMegabyteOfText)->Unit(benchmark::kMillisecond);

}  // namespace
