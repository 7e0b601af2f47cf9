// Writing a place of 100,000 instances against the loader reading it back, and copying and
// pasting a subtree of 10,000 parts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "platform/PlaceLoader.h"
#include "studio/projects/IdRegistry.h"
#include "studio/projects/PlaceWriter.h"

namespace {

using brivel::Instance;
using brivel::Value;
using Clock = std::chrono::steady_clock;

constexpr int kUnits = 1000;
constexpr int kPartsPerUnit = 48;

std::shared_ptr<Instance> make(const char* className, const std::string& name, const std::shared_ptr<Instance>& parent) {
    std::shared_ptr<Instance> instance = brivel::ClassRegistry::create(className);
    instance->setName(name);
    instance->setParent(parent);
    return instance;
}

// A part as a level is built: placed, sized, coloured, a material, anchored or not.
void dress(Instance& part, int unit, int index) {
    brivel::CFrame frame = brivel::CFrame::fromEulerYXZ(0, 0.1 * index, 0);
    frame.position = {unit * 10.0, index * 2.0, 0.5 * index};
    part.setProperty("CFrame", Value(frame));
    part.setProperty("Size", Value(brivel::Vec3{2, 1.0 + index % 3, 1}));
    part.setProperty("Color", Value(brivel::Color3{0.2 + index * 0.01, 0.5, 0.8}));
    part.setProperty("Material", Value(std::string(index % 2 ? "Wood" : "Brick")));
    part.setProperty("Anchored", Value(index == 0));
}

// 1000 units of 100 instances under the Workspace, as the loader's benchmark builds them: a model
// whose PrimaryPart refers into a nested model of 48 parts, 48 welds joining neighbouring parts,
// and two scripts.
std::shared_ptr<brivel::DataModel> buildPlace() {
    std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
    const std::shared_ptr<Instance> workspace = model->getService("Workspace");
    for (int u = 0; u < kUnits; ++u) {
        const auto unit = make("Model", "Unit" + std::to_string(u), workspace);
        const auto body = make("Model", "Body", unit);
        std::vector<std::shared_ptr<Instance>> parts;
        for (int p = 0; p < kPartsPerUnit; ++p) {
            parts.push_back(make("Part", "P" + std::to_string(p), body));
            dress(*parts.back(), u, p);
        }
        for (int w = 0; w < kPartsPerUnit; ++w) {
            const auto weld = make("WeldConstraint", "WeldConstraint", body);
            weld->setProperty("Part0", Value(parts[w]));
            weld->setProperty("Part1", Value(parts[(w + 1) % kPartsPerUnit]));
        }
        unit->setProperty("PrimaryPart", Value(parts[0]));
        for (int s = 0; s < 2; ++s) {
            const auto script = make("Script", "Behaviour", unit);
            std::static_pointer_cast<brivel::LuaSourceContainer>(script)->Source =
                "local part = script.Parent.Body.P0\npart.Anchored = true\n";
        }
    }
    return model;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Saving: the ids exist already (every save after the first, and after opening), the result is
// a new one as each save makes. write_ms: the whole write; load_ms: the place loader reading the
// same text back into a fresh model; load/write: how many times longer reading back takes.
void BM_WritePlace100k(benchmark::State& state) {
    const auto model = buildPlace();
    studio::IdRegistry ids;
    studio::PlaceWriteResult result;
    std::string error;
    studio::PlaceWriter::write(*model, ids, "Bench", {}, result, error);  // gives the ids
    double writeSeconds = 0;
    for (auto _ : state) {
        result = {};
        const auto start = Clock::now();
        if (!studio::PlaceWriter::write(*model, ids, "Bench", {}, result, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        writeSeconds += seconds;
    }
    double loadSeconds = 0;
    constexpr int kLoads = 3;
    for (int i = 0; i < kLoads; ++i) {
        const auto loaded = brivel::DataModel::create();
        brivel::PlaceInfo info;
        const auto start = Clock::now();
        if (!brivel::PlaceLoader::load(*loaded, result.placeJson, result.scriptFiles, info, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        loadSeconds += secondsSince(start);
    }
    const double write = writeSeconds / static_cast<double>(state.iterations());
    const double load = loadSeconds / kLoads;
    state.counters["write_ms"] = write * 1e3;
    state.counters["load_ms"] = load * 1e3;
    state.counters["load/write"] = load / write;
    state.counters["instances"] = static_cast<double>(model->findService("Workspace")->getDescendants().size());
    state.counters["text_MB"] = static_cast<double>(result.placeJson.size()) / 1e6;
    state.counters["script_files"] = static_cast<double>(result.scriptFiles.size());
}
BENCHMARK(BM_WritePlace100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The first save of a project: every instance gets its id during the write.
void BM_WritePlace100kNewIds(benchmark::State& state) {
    const auto model = buildPlace();
    std::string error;
    for (auto _ : state) {
        studio::IdRegistry ids;
        studio::PlaceWriteResult result;
        const auto start = Clock::now();
        if (!studio::PlaceWriter::write(*model, ids, "Bench", {}, result, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_WritePlace100kNewIds)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// A model of 10,000 dressed parts copied (written as a subtree document) and pasted (rebuilt
// under the workspace), as the editor's copy and paste do. copy_ms and paste_ms split the time.
void BM_CopyPasteSubtree10kParts(benchmark::State& state) {
    const auto model = brivel::DataModel::create();
    const auto workspace = model->getService("Workspace");
    const auto group = make("Model", "Group", workspace);
    for (int p = 0; p < 10000; ++p) dress(*make("Part", "P" + std::to_string(p), group), p / 100, p % 100);
    studio::IdRegistry ids;
    studio::PlaceWriter::writeSubtree(group, ids, false);  // the parts have their ids
    double copySeconds = 0, pasteSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const nlohmann::json document = studio::PlaceWriter::writeSubtree(group, ids, false);
        const double copy = secondsSince(start);
        std::string error;
        const auto pasteStart = Clock::now();
        const std::shared_ptr<Instance> pasted = studio::PlaceWriter::readSubtree(document, workspace, ids, error);
        const double paste = secondsSince(pasteStart);
        if (!pasted) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(copy + paste);
        copySeconds += copy;
        pasteSeconds += paste;
        state.PauseTiming();
        pasted->destroy();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["copy_ms"] = copySeconds / n * 1e3;
    state.counters["paste_ms"] = pasteSeconds / n * 1e3;
}
BENCHMARK(BM_CopyPasteSubtree10kParts)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace
