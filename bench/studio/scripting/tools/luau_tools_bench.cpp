// Checking and completing a long script, as the script editor does after a pause in typing and
// on each keystroke that opens the completion popup.
#include "studio/scripting/tools/LuauTools.h"

#include "../LongScript.h"

#include "script/luau/Lowering.h"
#include "script/luau/Parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The 95th percentile of the repetitions' times.
double p95(const std::vector<double>& v) {
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    return sorted[size_t(double(sorted.size() - 1) * 0.95)];
}

const std::string& script() {
    static const std::string text = studio::bench::longScript();
    return text;
}

void BM_CheckTenThousandLines(benchmark::State& state) {
    const std::string& source = script();
    for (auto _ : state) {
        auto result = studio::LuauTools::check(source);
        benchmark::DoNotOptimize(result);
        if (!result.empty())
            state.SkipWithError(result.front().message.c_str());
    }
}
BENCHMARK(BM_CheckTenThousandLines)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

// The front end's share of checking, for comparison with the whole: parsing, then lowering too
// (the rest is LuaJIT's loader and the service scan).
void BM_ParseTenThousandLines(benchmark::State& state) {
    const std::string& source = script();
    for (auto _ : state) {
        brivel::luau::ParseOptions options;
        options.captureComments = false;
        auto parsed = brivel::luau::parse(source, options);
        benchmark::DoNotOptimize(parsed.root);
    }
}
BENCHMARK(BM_ParseTenThousandLines)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

void BM_ParseAndLowerTenThousandLines(benchmark::State& state) {
    const std::string& source = script();
    for (auto _ : state) {
        brivel::luau::ParseOptions options;
        options.captureComments = false;
        auto lowered = brivel::luau::lower(brivel::luau::parse(source, options));
        benchmark::DoNotOptimize(lowered.code);
    }
}
BENCHMARK(BM_ParseAndLowerTenThousandLines)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

// Completion at the end of the script: a free name, a member after a dot, a method after a colon.
void BM_CompleteAtTheEnd(benchmark::State& state, const char* lineBefore, const char* prefix) {
    const std::string& source = script();
    for (auto _ : state) {
        auto result = studio::LuauTools::complete(source, lineBefore, prefix);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK_CAPTURE(BM_CompleteAtTheEnd, free_name_empty, "\t", "")->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);
BENCHMARK_CAPTURE(BM_CompleteAtTheEnd, free_name_prefix, "\tlocal x = ", "up")->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);
BENCHMARK_CAPTURE(BM_CompleteAtTheEnd, member_after_dot, "\tchild.", "")->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);
BENCHMARK_CAPTURE(BM_CompleteAtTheEnd, method_after_colon, "\tpart:", "Get")->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

}  // namespace
