// The script editor panel with a tab of a 10,000-line script, drawn in the shell's layout in a Dear
// ImGui frame without a back end: a frame that only draws, and a frame with a keystroke, which
// adds the write-back to Source and the autocomplete refresh to the code area's own work.
#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "LongScript.h"
#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/editing/model/Editor.h"
#include "studio/scripting/ScriptEditorPanel.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/StudioFonts.h"
#include "studio/shell/Theme.h"
#include "support/imgui/ImGuiHarness.h"

namespace {

studio::test::ImGuiHarness::Options harnessOptions() {
    studio::test::ImGuiHarness::Options options;
    options.width = 1600;
    options.height = 900;
    options.fonts = [](ImFontAtlas& atlas) { studio::ui::addStudioFonts(atlas, 1.0f, studio::ui::studioFontFolders()); };
    return options;
}

// The panel's tab of the long script in the centre region, scrolled to its middle, with the
// keyboard in its code area.
class ScriptTab {
public:
    ScriptTab() : ui(harnessOptions()) {
        studio::ui::applyTheme(true, 1.0f);
        context.editor = &editor;
        editor.replaceProject(studio::Project());
        auto script = brivel::ClassRegistry::create("Script");
        script->setName("Movers");
        static_cast<brivel::LuaSourceContainer&>(*script).Source = studio::bench::longScript();
        script->setParent(editor.project.dataModel->findService("ServerScriptService"));
        editor.openScript(script, 5000);
        ui.frames(4, draw);
        tab().editor.SetSelection({5000, 8}, {5000, 8});
        tab().editor.SetCursorPosition({5000, 8});
        ui.frames(2, draw);
    }

    studio::ScriptEditorPanel::Tab& tab() { return *panel.tabs.front(); }

    studio::test::ImGuiHarness ui;
    studio::Editor editor;
    studio::StudioContext context;
    studio::ScriptEditorPanel panel;
    studio::ui::DockLayout layout;
    std::function<void()> draw = [this] {
        layout.begin(studio::ui::DockRect{0, 0, 1600, 900});
        panel.draw(context, studio::ui::DockRegion::Centre);
        layout.end();
    };
};

// A frame that draws the tab without input.
void BM_ScriptTabFrameTenThousandLines(benchmark::State& state) {
    ScriptTab tab;
    for (auto _ : state) tab.ui.frame(tab.draw);
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_ScriptTabFrameTenThousandLines)->Unit(benchmark::kMicrosecond);

// Frames with a keystroke each: a letter typed after a name (written back to Source, the popup
// refreshed from the whole script), then Backspace; the check waits for a pause and never runs.
void BM_ScriptTabKeystrokeFrameTenThousandLines(benchmark::State& state) {
    ScriptTab tab;
    bool type = true;
    const std::uint64_t changesBefore = tab.editor.project.changeCounter;
    for (auto _ : state) {
        tab.ui.setKey(GLFW_KEY_BACKSPACE, !type);
        if (type) tab.ui.typeText("x");
        tab.ui.frame(tab.draw);
        type = !type;
    }
    tab.ui.setKey(GLFW_KEY_BACKSPACE, false);
    if (tab.editor.project.changeCounter == changesBefore) state.SkipWithError("no keystroke reached the script");
    state.counters["keystroke"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptTabKeystrokeFrameTenThousandLines)->Unit(benchmark::kMicrosecond);

}  // namespace
