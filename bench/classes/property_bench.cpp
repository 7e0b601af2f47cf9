// Property access by name on a Part, and building a data model.
#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Enums.h"

namespace brivel {
namespace {

// Two values of each benchmarked kind; setting them in turn changes the property every time.
struct Kind {
    std::string_view property;
    Value first;
    Value second;
};

Kind kindOf(int index) {
    const EnumType* material = Enums::find("Material");
    switch (index) {
        case 0: return {"Transparency", Value(0.0), Value(0.5)};
        case 1: return {"Size", Value(Vec3{4, 1, 2}), Value(Vec3{2, 2, 2})};
        case 2: return {"CFrame", Value(CFrame{}), Value(CFrame::fromPosition({0, 5, 0}))};
        default: return {"Material", Value(EnumValue{material, 256}), Value(EnumValue{material, 288})};
    }
}

void setLabel(benchmark::State& state, const Kind& kind, bool listener) {
    state.SetLabel(std::string(kind.property) + (listener ? " +listener" : ""));
}

void BM_GetProperty(benchmark::State& state) {
    auto part = std::make_shared<Part>();
    const Kind kind = kindOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Value v = part->getProperty(kind.property);
        benchmark::DoNotOptimize(v);
    }
    setLabel(state, kind, false);
}
BENCHMARK(BM_GetProperty)->DenseRange(0, 3);

// Assigns the value the property already holds: converted, compared, nothing fires.
void BM_SetPropertyUnchanged(benchmark::State& state) {
    auto part = std::make_shared<Part>();
    const Kind kind = kindOf(static_cast<int>(state.range(0)));
    const bool listener = state.range(1) != 0;
    int fired = 0;
    if (listener) part->Changed.add([&fired](const std::vector<Value>&) { ++fired; });
    part->setProperty(kind.property, kind.first);
    for (auto _ : state) part->setProperty(kind.property, kind.first);
    benchmark::DoNotOptimize(fired);
    setLabel(state, kind, listener);
}
BENCHMARK(BM_SetPropertyUnchanged)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// Assigns a different value each time; with a listener on Changed every assignment reaches it
// (a CFrame change announces CFrame, Position and Orientation: three calls).
void BM_SetPropertyChanged(benchmark::State& state) {
    auto part = std::make_shared<Part>();
    const Kind kind = kindOf(static_cast<int>(state.range(0)));
    const bool listener = state.range(1) != 0;
    int64_t fired = 0;
    if (listener) part->Changed.add([&fired](const std::vector<Value>&) { ++fired; });
    bool flip = false;
    for (auto _ : state) {
        part->setProperty(kind.property, flip ? kind.first : kind.second);
        flip = !flip;
    }
    if (listener) state.counters["fires/set"] = static_cast<double>(fired) / static_cast<double>(state.iterations());
    setLabel(state, kind, listener);
}
BENCHMARK(BM_SetPropertyChanged)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// Assigns by a text that must be converted (a number from "0.25").
void BM_SetPropertyConverted(benchmark::State& state) {
    auto part = std::make_shared<Part>();
    const Value text("0.25");
    for (auto _ : state) part->setProperty("Transparency", text);
}
BENCHMARK(BM_SetPropertyConverted);

void BM_DataModelCreate(benchmark::State& state) {
    for (auto _ : state) {
        auto game = DataModel::create();
        benchmark::DoNotOptimize(game.get());
    }
}
BENCHMARK(BM_DataModelCreate);

}  // namespace
}  // namespace brivel
