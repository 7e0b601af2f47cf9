// Signals and the instance tree.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "classes/Folder.h"
#include "core/Instance.h"
#include "core/Signal.h"

// Counts heap allocations so that benchmarks can report them per iteration. Weak, so that a
// counting allocator of another benchmark file of this program takes precedence without a clash.
namespace {
std::atomic<long> allocations{0};
}

__attribute__((weak)) void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((weak)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((weak)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace brivel {
namespace {

void reportAllocations(benchmark::State& state, long before) {
    state.counters["allocs/iter"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
}

void BM_SignalFire(benchmark::State& state) {
    Signal signal;
    long sum = 0;
    for (int i = 0; i < state.range(0); ++i) signal.add([&sum](const std::vector<Value>&) { ++sum; });
    const std::vector<Value> args;
    long before = allocations.load();
    for (auto _ : state) signal.fire(args);
    reportAllocations(state, before);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SignalFire)->Arg(0)->Arg(1)->Arg(10)->Arg(1000);

void BM_SignalFireWithArgument(benchmark::State& state) {
    Signal signal;
    double sum = 0;
    signal.add([&sum](const std::vector<Value>& args) { sum += args[0].asNumber(); });
    const std::vector<Value> args{Value(1.0)};
    for (auto _ : state) signal.fire(args);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SignalFireWithArgument);

// Connects 10,000 handlers, then disconnects them all, half in connection order.
void BM_SignalConnectDisconnectChurn(benchmark::State& state) {
    constexpr int kConnections = 10000;
    Signal signal;
    std::vector<Connection> connections;
    connections.reserve(kConnections);
    for (auto _ : state) {
        for (int i = 0; i < kConnections; ++i) connections.push_back(signal.add([](const std::vector<Value>&) {}));
        for (auto& c : connections) c.disconnect();
        connections.clear();
    }
    state.SetItemsProcessed(state.iterations() * kConnections);
}
BENCHMARK(BM_SignalConnectDisconnectChurn)->Unit(benchmark::kMillisecond);

void BM_CreateAndParentFolders(benchmark::State& state) {
    constexpr int kCount = 100000;
    for (auto _ : state) {
        auto root = std::make_shared<Folder>();
        for (int i = 0; i < kCount; ++i) std::make_shared<Folder>()->setParent(root);
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CreateAndParentFolders)->Unit(benchmark::kMillisecond);

// 100,000 instances: 100 folders of 999 folders each, under one root.
void BM_GetDescendants(benchmark::State& state) {
    auto root = std::make_shared<Folder>();
    for (int i = 0; i < 100; ++i) {
        auto group = std::make_shared<Folder>();
        group->setParent(root);
        for (int j = 0; j < 999; ++j) std::make_shared<Folder>()->setParent(group);
    }
    for (auto _ : state) benchmark::DoNotOptimize(root->getDescendants());
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_GetDescendants)->Unit(benchmark::kMillisecond);

void BM_DestroyParentOfChildren(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_shared<Folder>();
        auto parent = std::make_shared<Folder>();
        parent->setParent(root);
        for (int i = 0; i < count; ++i) std::make_shared<Folder>()->setParent(parent);
        state.ResumeTiming();
        parent->destroy();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK(BM_DestroyParentOfChildren)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
}  // namespace brivel
