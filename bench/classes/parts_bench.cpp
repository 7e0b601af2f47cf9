// Model geometry over many parts, and the part frame setter with its change marks.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/Model.h"

namespace brivel {
namespace {

// A model of `count` parts in a few nested groups, turned and spread out.
std::shared_ptr<Model> makeModel(int count) {
    auto model = std::make_shared<Model>();
    std::shared_ptr<Instance> group = model;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            auto next = std::make_shared<Model>();
            next->setParent(model);
            group = next;
        }
        auto part = std::make_shared<Part>();
        part->setSize({1.0 + i % 7, 1.0 + i % 3, 2.0});
        part->setCFrame(CFrame::fromAxisAngle({0, 1, 0}, i * 0.01) * CFrame::fromPosition({i * 0.5, double(i % 10), -i * 0.25}));
        part->setParent(group);
    }
    return model;
}

void BM_GetBoundingBox500(benchmark::State& state) {
    auto model = makeModel(500);
    CFrame frame;
    Vec3 size;
    for (auto _ : state) {
        model->getBoundingBox(frame, size);
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_GetBoundingBox500);

void BM_PivotTo500(benchmark::State& state) {
    auto model = makeModel(500);
    std::vector<std::shared_ptr<BasePart>> parts;
    collectParts(*model, parts);
    model->PrimaryPart = parts.front();
    const CFrame step = CFrame::fromAxisAngle({0, 1, 0}, 0.001) * CFrame::fromPosition({0.01, 0, 0});
    // A listener on each part, as scripts and the studio keep them.
    for (auto& part : parts) part->Changed.add([](const std::vector<Value>&) {});
    for (auto _ : state) {
        model->pivotTo(model->getPivot() * step);
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_PivotTo500);

void BM_PartCFrameSetter(benchmark::State& state) {
    auto part = std::make_shared<Part>();
    const Value a = CFrame::fromAxisAngle({1, 0, 0}, 0.3) * CFrame::fromPosition({1, 2, 3});
    const Value b = CFrame::fromAxisAngle({0, 1, 0}, 0.7) * CFrame::fromPosition({4, 5, 6});
    bool flip = false;
    for (auto _ : state) {
        part->setProperty("CFrame", flip ? a : b);
        flip = !flip;
        part->changeMarks = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PartCFrameSetter);

void BM_PartSetCFrameDirect(benchmark::State& state) {
    auto part = std::make_shared<Part>();
    const CFrame a = CFrame::fromPosition({1, 2, 3});
    const CFrame b = CFrame::fromPosition({4, 5, 6});
    bool flip = false;
    for (auto _ : state) {
        part->setCFrame(flip ? a : b);
        flip = !flip;
    }
    benchmark::DoNotOptimize(part->changeMarks);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PartSetCFrameDirect);

}  // namespace
}  // namespace brivel
