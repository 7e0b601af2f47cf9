// The Explorer and Properties panels over large scenes, in a Dear ImGui frame without a back end
// (the CPU time of walking the tree and building the frame's draw lists; nothing is rendered).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/editing/ExplorerPanel.h"
#include "studio/editing/PropertiesPanel.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/StudioFonts.h"
#include "studio/shell/Theme.h"
#include "support/imgui/ImGuiHarness.h"

namespace {

using InstancePtr = std::shared_ptr<brivel::Instance>;

constexpr int kModels = 50;
constexpr int kPartsPerModel = 1000;

studio::test::ImGuiHarness::Options harnessOptions() {
    studio::test::ImGuiHarness::Options options;
    options.width = 1600;
    options.height = 900;
    options.fonts = [](ImFontAtlas& atlas) { studio::ui::addStudioFonts(atlas, 1.0f, studio::ui::studioFontFolders()); };
    return options;
}

// 50 models of 1,000 parts each under the workspace (50,050 instances); returns the models.
std::vector<InstancePtr> buildScene(studio::Editor& editor) {
    editor.replaceProject(studio::Project());
    const InstancePtr workspace = editor.project.dataModel->findService("Workspace");
    std::vector<InstancePtr> models;
    for (int m = 0; m < kModels; ++m) {
        InstancePtr model = brivel::ClassRegistry::create("Model");
        model->setName("Model" + std::to_string(m));
        for (int p = 0; p < kPartsPerModel; ++p) {
            InstancePtr part = brivel::ClassRegistry::create("Part");
            part->setName("Part" + std::to_string(p));
            part->setParent(model);
        }
        model->setParent(workspace);
        models.push_back(model);
    }
    return models;
}

// The Explorer with five models open: about 5,060 rows laid out, one window of them drawn.
void BM_ExplorerFrame50kInstances(benchmark::State& state) {
    studio::test::ImGuiHarness ui(harnessOptions());
    studio::ui::applyTheme(true, 1.0f);
    studio::Editor editor;
    studio::StudioContext context;
    context.editor = &editor;
    const std::vector<InstancePtr> models = buildScene(editor);
    studio::ExplorerPanel explorer;
    bool open = true;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 900));
        explorer.draw(context, &open);
    };
    // Selecting a part of each of five models opens them (and the workspace).
    std::vector<InstancePtr> reveal;
    for (int m = 0; m < 5; ++m) reveal.push_back(models[static_cast<std::size_t>(m)]->children()[0]);
    editor.setSelection(reveal);
    ui.frames(2, draw);
    editor.clearSelection();
    ui.frames(2, draw);
    for (auto _ : state) ui.frame(draw);
    state.counters["rows"] = static_cast<double>(explorer.rowsShown().size());
}
BENCHMARK(BM_ExplorerFrame50kInstances)->Unit(benchmark::kMillisecond);

// The Properties panel with 1,000 parts selected: the common properties of all, each compared
// across the selection.
void BM_PropertiesFrame1000Parts(benchmark::State& state) {
    studio::test::ImGuiHarness ui(harnessOptions());
    studio::ui::applyTheme(true, 1.0f);
    studio::Editor editor;
    studio::StudioContext context;
    context.editor = &editor;
    const std::vector<InstancePtr> models = buildScene(editor);
    const auto parts = models[0]->children();
    editor.setSelection(std::vector<InstancePtr>(parts.begin(), parts.end()));
    studio::PropertiesPanel properties;
    bool open = true;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 900));
        properties.draw(context, &open);
    };
    ui.frames(2, draw);
    for (auto _ : state) ui.frame(draw);
    state.counters["rows"] = static_cast<double>(properties.rowsShown().size());
}
BENCHMARK(BM_PropertiesFrame1000Parts)->Unit(benchmark::kMillisecond);

}  // namespace
