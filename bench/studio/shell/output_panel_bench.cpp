// The Output panel drawn with the log at its limit of entries, in a Dear ImGui frame without a
// back end (the CPU time of building the frame's draw lists; nothing is rendered).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>

#include "studio/shell/StudioApp.h"
#include "studio/shell/StudioFonts.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"

namespace {

using studio::OutputLevel;
using studio::OutputLog;

// A full log of lines as a play test writes them: prints, warnings, script errors with their
// location, and the studio's own notes.
void fillLog(OutputLog& log) {
    log.clear();
    for (std::size_t index = 0; index < OutputLog::kMaxEntries; ++index) {
        const std::string number = std::to_string(index);
        switch (index % 5) {
        case 0: log.add(OutputLevel::Print, "Server", "Round " + number + " started with 12 players in the arena"); break;
        case 1: log.add(OutputLevel::Info, "Studio", "Autosaved recovery copy of Arena (" + number + ")"); break;
        case 2: log.add(OutputLevel::Warning, "Client", "Texture textures/grass.png is larger than 2048 px: " + number); break;
        case 3:
            log.add(OutputLevel::Error, "Server",
                    "Workspace.Arena.Door.Script:" + number + ": attempt to index nil with 'Position'");
            break;
        default: log.add(OutputLevel::Print, "Client", "Coins collected: " + number); break;
        }
    }
}

// range(0): 0 no filter, 1 a filter every line matches by category or text ("er"), 2 a filter
// that picks one line in ten ("3: "), 3 a filter no line matches. range(1): 1 when a new
// line arrives every frame (the oldest then drops out and the list follows the end).
void BM_OutputPanelFullLog(benchmark::State& state) {
    studio::test::ImGuiHarness::Options options;
    options.width = 1600;
    options.height = 900;
    options.fonts = [](ImFontAtlas& atlas) { studio::ui::addStudioFonts(atlas, 1.0f, studio::ui::studioFontFolders()); };
    studio::test::ImGuiHarness ui(options);
    studio::ui::applyTheme(true, 1.0f);
    studio::StudioApp app;
    OutputLog& log = OutputLog::get();
    fillLog(log);
    const char* filters[] = {"", "er", "3: ", "no line holds this"};
    app.outputFilter = filters[state.range(0)];
    const bool growing = state.range(1) != 0;
    // The panel where the default layout puts it: the bottom region of a 1600 × 900 window.
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(320, 660));
        ImGui::SetNextWindowSize(ImVec2(928, 210));
        app.drawOutput();
    };
    ui.frames(3, draw);
    std::size_t line = 0;
    for (auto _ : state) {
        if (growing) log.add(OutputLevel::Print, "Server", "tick " + std::to_string(++line));
        ui.frame(draw);
    }
    state.counters["shown"] = static_cast<double>(app.outputRowsShown());
    log.clear();
}
BENCHMARK(BM_OutputPanelFullLog)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"filter", "growing"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
