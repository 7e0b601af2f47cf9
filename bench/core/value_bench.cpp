// Copying and comparing values, and deep copies of tables.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "classes/Folder.h"
#include "core/Value.h"

namespace brivel {
namespace {

void BM_ValueCopyNumber(benchmark::State& state) {
    Value v(3.5);
    for (auto _ : state) {
        Value copy = v;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ValueCopyNumber);

void BM_ValueCopyShortString(benchmark::State& state) {
    Value v("Position");
    for (auto _ : state) {
        Value copy = v;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ValueCopyShortString);

void BM_ValueCopyCFrame(benchmark::State& state) {
    Value v(CFrame::fromPosition({1, 2, 3}));
    for (auto _ : state) {
        Value copy = v;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ValueCopyCFrame);

void BM_ValueFromCFrame(benchmark::State& state) {
    CFrame frame = CFrame::fromPosition({1, 2, 3});
    for (auto _ : state) {
        Value v(frame);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ValueFromCFrame);

void BM_ValueCopyInstance(benchmark::State& state) {
    Value v(std::make_shared<Folder>());
    for (auto _ : state) {
        Value copy = v;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ValueCopyInstance);

void BM_ValueCompareNumbers(benchmark::State& state) {
    Value a(1.25), b(1.25);
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_ValueCompareNumbers);

void BM_ValueCompareStrings(benchmark::State& state) {
    Value a("HumanoidRootPart"), b("HumanoidRootPart");
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_ValueCompareStrings);

void BM_ValueCompareVector3(benchmark::State& state) {
    Value a(Vec3{1, 2, 3}), b(Vec3{1, 2, 3});
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_ValueCompareVector3);

void BM_ValueCompareCFrame(benchmark::State& state) {
    Value a(CFrame::fromPosition({1, 2, 3})), b(CFrame::fromPosition({1, 2, 3}));
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_ValueCompareCFrame);

// A table of `range` number keys to string values, one level deep.
void BM_DeepCopyFlatTable(benchmark::State& state) {
    auto table = std::make_shared<ValueTable>();
    for (int i = 0; i < state.range(0); ++i) table->entries.emplace_back(Value(i + 1), Value("item"));
    Value source(table);
    for (auto _ : state) benchmark::DoNotOptimize(deepCopy(source, 0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeepCopyFlatTable)->Arg(8)->Arg(1000);

void BM_ValueText(benchmark::State& state) {
    Value v(Vec3{1.5, -2.25, 1.0 / 3.0});
    for (auto _ : state) benchmark::DoNotOptimize(v.debugString());
}
BENCHMARK(BM_ValueText);

}  // namespace
}  // namespace brivel
