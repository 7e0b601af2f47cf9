// The script editor's code area on a 10,000-line script: a keystroke with its recolouring, and a
// frame that draws the script. Each runs in a Dear ImGui context without a back end.
#include "studio/scripting/LuauLanguage.h"
#include "studio/scripting/TextEditor.h"

#include "LongScript.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

namespace {

class Context {
public:
    Context() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        editor.SetLanguageDefinition(studio::luauLanguage());
        editor.SetText(studio::bench::longScript());
        editor.Focus();
    }
    ~Context() { ImGui::DestroyContext(context_); }

    // One frame of a script window 1000 × 760 pixels with the code area filling it.
    void frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 760));
        ImGui::Begin("Script");
        editor.Render("##code", ImVec2(0, 0));
        ImGui::End();
        ImGui::Render();
    }

    studio::TextEditor editor;

private:
    ImGuiContext* context_ = nullptr;
};

// Seconds per keystroke, from the iterations (each two keystrokes).
void reportPerKeystroke(benchmark::State& state) {
    state.counters["keystroke"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A character typed into the middle of the script and taken back (two edits, each recoloured).
void BM_KeystrokeTenThousandLines(benchmark::State& state) {
    Context ui;
    ui.frame();
    const studio::TextEditor::Coordinates at{5000, 8};
    ui.editor.SetCursorPosition(at);
    for (auto _ : state) {
        ui.editor.InsertText("x");
        ui.editor.SetSelection(at, {at.line, at.column + 1});
        ui.editor.InsertText("");
    }
    reportPerKeystroke(state);
}
BENCHMARK(BM_KeystrokeTenThousandLines)->Unit(benchmark::kMicrosecond);

// The worst single keystrokes: '[' on line 10 makes "--[[", a block comment that runs to the end of
// the script, and deleting it makes the rest code again; each must recolour all the lines below,
// of which an edit colours a budget and leaves the rest to the following frames.
void BM_KeystrokeOpeningABlockComment(benchmark::State& state) {
    Context ui;
    ui.frame();
    const studio::TextEditor::Coordinates at{9, 3};
    ui.editor.SetCursorPosition(at);
    for (auto _ : state) {
        ui.editor.InsertText("[");
        state.PauseTiming();
        ui.editor.SetSelection(at, {at.line, at.column + 1});
        ui.editor.InsertText("");
        for (int frame = 0; frame < 10; ++frame)
            ui.frame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeOpeningABlockComment)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeClosingABlockComment(benchmark::State& state) {
    Context ui;
    ui.frame();
    const studio::TextEditor::Coordinates at{9, 3};
    ui.editor.SetCursorPosition(at);
    for (auto _ : state) {
        state.PauseTiming();
        ui.editor.InsertText("[");
        for (int frame = 0; frame < 10; ++frame)
            ui.frame();
        ui.editor.SetSelection(at, {at.line, at.column + 1});
        state.ResumeTiming();
        ui.editor.InsertText("");
    }
}
BENCHMARK(BM_KeystrokeClosingABlockComment)->Unit(benchmark::kMicrosecond);

// The frames after such a keystroke, which colour what it left, until every line is coloured.
void BM_FramesAfterClosingABlockComment(benchmark::State& state) {
    Context ui;
    ui.frame();
    const studio::TextEditor::Coordinates at{9, 3};
    ui.editor.SetCursorPosition(at);
    for (auto _ : state) {
        state.PauseTiming();
        ui.editor.InsertText("[");
        for (int frame = 0; frame < 10; ++frame)
            ui.frame();
        ui.editor.SetSelection(at, {at.line, at.column + 1});
        ui.editor.InsertText("");
        state.ResumeTiming();
        ui.frame();
    }
}
BENCHMARK(BM_FramesAfterClosingABlockComment)->Unit(benchmark::kMicrosecond);

// Whole frames in which the code area has the focus and handles a keystroke: a character typed,
// then Backspace, in the middle of the script, drawing included.
void BM_FrameWithKeystroke(benchmark::State& state) {
    Context ui;
    ui.frame();
    ui.frame();  // the code area has the focus now
    ui.editor.SetCursorPosition({5000, 8});
    ui.frame();
    ImGuiIO& io = ImGui::GetIO();
    bool type = true;
    for (auto _ : state) {
        io.KeysDown[GLFW_KEY_BACKSPACE] = !type;
        if (type)
            io.AddInputCharacter('x');
        ui.frame();
        type = !type;
    }
    io.KeysDown[GLFW_KEY_BACKSPACE] = false;
    state.counters["keystroke"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithKeystroke)->Unit(benchmark::kMicrosecond);

// A frame that draws the script scrolled to its middle, without input.
void BM_DrawTenThousandLines(benchmark::State& state) {
    Context ui;
    ui.frame();
    ui.editor.SetCursorPosition({5000, 0});
    ui.frame();
    ui.frame();
    for (auto _ : state)
        ui.frame();
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_DrawTenThousandLines)->Unit(benchmark::kMicrosecond);

// Setting the whole text, which colours every line once (opening a tab, an outside change).
void BM_SetTextTenThousandLines(benchmark::State& state) {
    Context ui;
    const std::string text = studio::bench::longScript();
    for (auto _ : state)
        ui.editor.SetText(text);
}
BENCHMARK(BM_SetTextTenThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace
