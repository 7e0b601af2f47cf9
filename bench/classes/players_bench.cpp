// Cloning a model, one frame of render-step bindings, and a debris step over many items.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ClassRegistry.h"
#include "classes/Debris.h"
#include "classes/Folder.h"
#include "core/Instance.h"
#include "core/MathTypes.h"
#include "classes/RunService.h"

namespace brivel {
namespace {

// A model of 1000 instances: 10 folders of 24 parts, each part holding 3 value objects.
std::shared_ptr<Instance> buildModel() {
    auto model = ClassRegistry::create("Model");
    int count = 1;
    for (int f = 0; f < 10 && count < 1000; ++f) {
        auto folder = ClassRegistry::create("Folder");
        folder->setParent(model);
        ++count;
        for (int p = 0; p < 24 && count < 1000; ++p) {
            auto part = ClassRegistry::create("Part");
            part->setProperty("CFrame", CFrame::fromPosition(Vec3{double(p), double(f), 0}));
            part->setAttribute("Index", double(p));
            part->setParent(folder);
            ++count;
            for (const char* valueClass : {"StringValue", "NumberValue", "ObjectValue"}) {
                if (count >= 1000) break;
                auto value = ClassRegistry::create(valueClass);
                value->setParent(part);
                ++count;
            }
        }
    }
    while (count < 1000) {
        ClassRegistry::create("Folder")->setParent(model);
        ++count;
    }
    return model;
}

void BM_CloneModel1000(benchmark::State& state) {
    std::shared_ptr<Instance> model = buildModel();
    state.counters["instances"] = static_cast<double>(model->getDescendants().size() + 1);
    for (auto _ : state) {
        std::shared_ptr<Instance> copy = model->clone();
        benchmark::DoNotOptimize(copy.get());
        state.PauseTiming();
        copy.reset();  // freeing the copy is not part of the clone
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CloneModel1000)->Unit(benchmark::kMillisecond);

void BM_RunRenderBindings20(benchmark::State& state) {
    auto run = std::static_pointer_cast<RunService>(ClassRegistry::create("RunService"));
    double total = 0;
    for (int i = 0; i < 20; ++i) {
        run->bindToRenderStep("binding" + std::to_string(i), (i * 37) % 11 - 5, [&total](double step) { total += step; });
    }
    for (auto _ : state) {
        run->runRenderBindings(1.0 / 60);
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_RunRenderBindings20);

// Ten thousand pending items, none due: the cost of one frame's check.
void BM_DebrisStep10000Pending(benchmark::State& state) {
    auto debris = std::static_pointer_cast<Debris>(ClassRegistry::create("Debris"));
    std::vector<std::shared_ptr<Instance>> held;
    for (int i = 0; i < 10000; ++i) {
        held.push_back(ClassRegistry::create("Folder"));
        debris->addItem(held.back(), 1000 + i, 0);
    }
    for (auto _ : state) {
        debris->step(1);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DebrisStep10000Pending);

// Ten thousand items all due at once: dropping them and destroying each.
void BM_DebrisStep10000Due(benchmark::State& state) {
    auto debris = std::static_pointer_cast<Debris>(ClassRegistry::create("Debris"));
    std::vector<std::shared_ptr<Instance>> held;
    for (auto _ : state) {
        state.PauseTiming();
        held.clear();
        for (int i = 0; i < 10000; ++i) {
            held.push_back(ClassRegistry::create("Folder"));
            debris->addItem(held.back(), 0, 0);
        }
        state.ResumeTiming();
        debris->step(0);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DebrisStep10000Due)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivel
