// The cost of one undo step on a 10,000-part place: capturing the snapshot a change takes before
// it starts, and undoing it (capturing the current state for redo, rebuilding the tree from the
// snapshot's text and swapping it in, the old tree released).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "classes/Scripts.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "studio/editing/model/Editor.h"

namespace {

using brivel::Instance;
using brivel::Value;

constexpr int kModels = 100;
constexpr int kPartsPerModel = 100;

std::shared_ptr<Instance> make(const char* className, const std::string& name, const std::shared_ptr<Instance>& parent) {
    std::shared_ptr<Instance> instance = brivel::ClassRegistry::create(className);
    instance->setName(name);
    instance->setParent(parent);
    return instance;
}

// 100 models of 100 parts under the Workspace, each part placed, sized, coloured and given a
// material as a built level has them, every model with a PrimaryPart and a script.
void buildPlace(studio::Editor& editor) {
    const std::shared_ptr<Instance> workspace = editor.project.dataModel->findService("Workspace");
    for (int m = 0; m < kModels; ++m) {
        const auto model = make("Model", "Building" + std::to_string(m), workspace);
        std::shared_ptr<Instance> first;
        for (int p = 0; p < kPartsPerModel; ++p) {
            const auto part = make(p % 10 == 0 ? "WedgePart" : "Part", "Part" + std::to_string(p), model);
            brivel::CFrame frame = brivel::CFrame::fromEulerYXZ(0, 0.05 * p, 0);
            frame.position = {m * 20.0, p * 1.5, (p % 7) * 3.0};
            part->setProperty("CFrame", Value(frame));
            part->setProperty("Size", Value(brivel::Vec3{4, 1.0 + p % 3, 2}));
            part->setProperty("Color", Value(brivel::Color3{0.1 + p * 0.005, 0.4, 0.7}));
            part->setProperty("Material", Value(std::string(p % 2 ? "Wood" : "Concrete")));
            part->setProperty("Anchored", Value(true));
            if (!first) first = part;
        }
        model->setProperty("PrimaryPart", Value(first));
        const auto script = make("Script", "Door", model);
        std::static_pointer_cast<brivel::LuaSourceContainer>(script)->Source =
            "local door = script.Parent.PrimaryPart\ndoor.Touched:Connect(function() door.Transparency = 0.5 end)\n";
    }
}

void BM_CaptureSnapshot10kParts(benchmark::State& state) {
    studio::Editor editor;
    buildPlace(editor);
    editor.capture("ids");  // the ids exist already in a project that has been edited
    std::size_t bytes = 0;
    for (auto _ : state) {
        studio::Snapshot snapshot = editor.capture("Move");
        bytes = snapshot.placeJson.size();
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["place_kib"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_CaptureSnapshot10kParts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Undo10kParts(benchmark::State& state) {
    studio::Editor editor;
    buildPlace(editor);
    for (auto _ : state) {
        state.PauseTiming();
        editor.beginChange("Move");
        state.ResumeTiming();
        if (!editor.undo()) state.SkipWithError("undo failed");
    }
    std::size_t parts = 0;
    for (const auto& model : editor.project.dataModel->findService("Workspace")->children()) {
        parts += model->children().size();
    }
    state.counters["instances"] = static_cast<double>(parts);
}
BENCHMARK(BM_Undo10kParts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
