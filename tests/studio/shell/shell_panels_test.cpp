// The shell's panels and dialogs drawn in a headless Dear ImGui context: the Output panel's levels,
// filter, script locations and scrolling; the modals opened by their requests and closed by their
// buttons; Settings' Cancel going back to the file and the theme it names; the About text.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "studio/shell/AboutText.h"
#include "studio/shell/OutputFilter.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Settings.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

ImGuiWindow* windowNamed(const char* name) { return ImGui::FindWindowByName(name); }

// The child window `childId` of the named window, as the last frame drew it.
ImGuiWindow* childOf(const char* window, const char* childId) {
    const std::string prefix = std::string(window) + "/" + childId + "_";
    for (ImGuiWindow* candidate : GImGui->Windows) {
        if (std::strncmp(candidate->Name, prefix.c_str(), prefix.size()) == 0) return candidate;
    }
    return nullptr;
}

// Where the widget `id` of the window lies: the mouse goes over the window's rectangle, bottom row
// first, until Dear ImGui reports the widget hovered. (-1, -1) when it never is.
ImVec2 findWidget(ImGuiHarness& ui, ImGuiWindow* window, ImGuiID id, const std::function<void()>& draw) {
    if (!window || id == 0) return ImVec2(-1, -1);
    const ImRect rect = window->Rect();
    for (float y = rect.Max.y - 2; y > rect.Min.y; y -= 5) {
        for (float x = rect.Min.x + 2; x < rect.Max.x; x += 9) {
            ui.moveMouse(ImVec2(x, y));
            ui.frame(draw);
            if (GImGui->HoveredId == id) return ImVec2(x, y);
        }
    }
    return ImVec2(-1, -1);
}

// Finds the widget labelled `label` directly in the window and clicks it; false when not found.
bool clickWidget(ImGuiHarness& ui, const char* window, const char* label, const std::function<void()>& draw) {
    ImGuiWindow* found = windowNamed(window);
    if (!found) return false;
    const ImVec2 at = findWidget(ui, found, found->GetIDNoKeepAlive(label), draw);
    if (at.x < 0) return false;
    ui.click(at, draw);
    return true;
}

void addLines(const std::vector<std::pair<OutputLevel, std::string>>& lines, const std::string& category = "Studio") {
    for (const auto& [level, text] : lines) OutputLog::get().add(level, category, text);
}

std::string lastOutputLine() {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.entries.empty() ? std::string() : log.entries.back().category + ": " + log.entries.back().text;
}

TEST(OutputFilterTest, LevelsAndTheFilterTextDecideWhatIsShown) {
    OutputEntry entry;
    entry.category = "Studio";
    entry.text = "Saved Arena.bvpk";
    struct Row {
        OutputLevel level;
        OutputFilter filter;
        bool shown;
    };
    const auto only = [](bool info, bool prints, bool warnings, bool errors, std::string_view text = {}) {
        return OutputFilter{info, prints, warnings, errors, text};
    };
    const Row rows[] = {
        // Each level follows its own box; success lines go with "Info".
        {OutputLevel::Info, only(true, false, false, false), true},
        {OutputLevel::Success, only(true, false, false, false), true},
        {OutputLevel::Success, only(false, true, true, true), false},
        {OutputLevel::Print, only(false, true, false, false), true},
        {OutputLevel::Print, only(true, false, true, true), false},
        {OutputLevel::Warning, only(false, false, true, false), true},
        {OutputLevel::Warning, only(true, true, false, true), false},
        {OutputLevel::Error, only(false, false, false, true), true},
        {OutputLevel::Error, only(true, true, true, false), false},
        {static_cast<OutputLevel>(9), only(true, true, true, true), false},
        // The filter matches the text or else the category, whatever the case of either.
        {OutputLevel::Info, only(true, true, true, true, "arena"), true},
        {OutputLevel::Info, only(true, true, true, true, "ARENA.BV"), true},
        {OutputLevel::Info, only(true, true, true, true, "studio"), true},
        {OutputLevel::Info, only(true, true, true, true, "STUDIO"), true},
        {OutputLevel::Info, only(true, true, true, true, "dio] Sav"), false},
        {OutputLevel::Info, only(true, true, true, true, "Play"), false},
        // A filter match does not bring back a level that is off.
        {OutputLevel::Warning, only(true, true, false, true, "arena"), false},
    };
    for (const Row& row : rows) {
        entry.level = row.level;
        EXPECT_EQ(row.filter.shows(entry), row.shown)
            << static_cast<int>(row.level) << " filter '" << row.filter.text << "'";
    }
    // Only ASCII letters fold; other bytes compare as they are.
    EXPECT_TRUE(containsIgnoringAsciiCase("Grüße aus BERLIN", "grüße aus berlin"));
    EXPECT_FALSE(containsIgnoringAsciiCase("GRÜSSE", "grüsse"));
    EXPECT_TRUE(containsIgnoringAsciiCase("abc", ""));
    EXPECT_FALSE(containsIgnoringAsciiCase("ab", "abc"));
    EXPECT_TRUE(containsIgnoringAsciiCase("aaab", "AAB"));
}

class ShellPanelsTest : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        OutputLog::get().clear();
    }
    void TearDown() override {
        OutputLog::get().clear();
        TempDataFolder::TearDown();
    }
};

TEST_F(ShellPanelsTest, TheOutputPanelShowsTheTickedLevelsAndTheFilteredLines) {
    ImGuiHarness ui;
    StudioApp app;
    const auto draw = [&] {
        ImGui::SetNextWindowSize(ImVec2(900, 400));
        app.drawOutput();
    };
    addLines({{OutputLevel::Info, "Opened Arena"},
              {OutputLevel::Success, "Saved Arena"},
              {OutputLevel::Print, "hello from a script"},
              {OutputLevel::Warning, "texture is large"},
              {OutputLevel::Error, "cannot read Arena.bvpk"}});
    addLines({{OutputLevel::Print, "tick"}}, "Server");
    ui.frames(2, draw);
    ASSERT_TRUE(ui.windowDrawn("Output"));
    EXPECT_EQ(app.outputRowsShown(), 6u);

    // The boxes, clicked as the user does.
    ASSERT_TRUE(clickWidget(ui, "Output", "Prints", draw));
    EXPECT_FALSE(app.outputShowPrints);
    EXPECT_EQ(app.outputRowsShown(), 4u);
    ASSERT_TRUE(clickWidget(ui, "Output", "Info", draw));
    EXPECT_EQ(app.outputRowsShown(), 2u);
    ASSERT_TRUE(clickWidget(ui, "Output", "Warnings", draw));
    ASSERT_TRUE(clickWidget(ui, "Output", "Errors", draw));
    EXPECT_EQ(app.outputRowsShown(), 0u);
    // Nothing shown, yet the panel keeps up with the log.
    OutputLog::get().add(OutputLevel::Error, "Studio", "one more");
    ui.frame(draw);
    EXPECT_EQ(app.outputRowsShown(), 0u);
    {
        std::lock_guard<std::mutex> lock(OutputLog::get().mutex);
        EXPECT_EQ(app.outputSeenRevision, OutputLog::get().revision);
    }

    // Every level again, and a typed filter: "SERVER" matches the category of the one line whose
    // text lacks it; "arena" the texts.
    app.outputShowInfo = app.outputShowPrints = app.outputShowWarnings = app.outputShowErrors = true;
    ASSERT_TRUE(clickWidget(ui, "Output", "##of", draw));
    ui.type("SERVER", draw);
    ui.frame(draw);
    EXPECT_EQ(app.outputFilter, "SERVER");
    EXPECT_EQ(app.outputRowsShown(), 1u);
    // The field lets go of its text before the filter is set from outside.
    ui.frame([&] {
        ImGui::ClearActiveID();
        draw();
    });
    app.outputFilter = "arena";
    ui.frame(draw);
    EXPECT_EQ(app.outputRowsShown(), 3u);

    // "Clear" empties the log.
    app.outputFilter.clear();
    ASSERT_TRUE(clickWidget(ui, "Output", "##clearout", draw));
    ui.frame(draw);
    EXPECT_EQ(app.outputRowsShown(), 0u);
    std::lock_guard<std::mutex> lock(OutputLog::get().mutex);
    EXPECT_TRUE(OutputLog::get().entries.empty());
}

TEST_F(ShellPanelsTest, AClickOnAScriptLocationGoesToTheHookOrWarnsThatTheScriptIsMissing) {
    ImGuiHarness ui;
    StudioApp app;
    const auto draw = [&] {
        ImGui::SetNextWindowSize(ImVec2(900, 400));
        app.drawOutput();
    };
    // The same line twice: two rows with ids of their own.
    OutputLog::get().add(OutputLevel::Error, "Server", "Workspace.Door.Script:12: attempt to index nil");
    OutputLog::get().add(OutputLevel::Error, "Server", "Workspace.Door.Script:12: attempt to index nil");
    ui.frames(2, draw);
    ASSERT_EQ(app.outputRowsShown(), 2u);
    ImGuiWindow* list = childOf("Output", "out");
    ASSERT_NE(list, nullptr);
    const ImVec2 second = findWidget(ui, list, list->GetIDNoKeepAlive("##o1"), draw);
    const ImVec2 first = findWidget(ui, list, list->GetIDNoKeepAlive("##o0"), draw);
    ASSERT_GE(first.x, 0);
    ASSERT_GE(second.x, 0);
    EXPECT_LT(first.y, second.y);

    // The project has no such script: the location is not in it.
    ui.click(first, draw);
    EXPECT_EQ(lastOutputLine(), "Studio: Workspace.Door.Script is not in the current project");

    // The hook takes the path and the line; what it finds says nothing more.
    std::vector<std::pair<std::string, int>> opened;
    app.openScriptAt = [&](const std::string& path, int line) {
        opened.emplace_back(path, line);
        return true;
    };
    ui.frame(draw);
    const std::uint64_t before = OutputLog::get().revision;
    ui.click(second, draw);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "Workspace.Door.Script");
    EXPECT_EQ(opened[0].second, 12);
    EXPECT_EQ(OutputLog::get().revision, before);
    // A hook that does not find the script leaves the warning to the panel.
    app.openScriptAt = [](const std::string&, int) { return false; };
    ui.click(second, draw);
    EXPECT_EQ(lastOutputLine(), "Studio: Workspace.Door.Script is not in the current project");
}

TEST_F(ShellPanelsTest, TheListFollowsNewLinesOnlyWhileItIsScrolledToItsEnd) {
    ImGuiHarness ui;
    StudioApp app;
    const auto draw = [&] {
        ImGui::SetNextWindowSize(ImVec2(900, 400));
        app.drawOutput();
    };
    for (int line = 0; line < 300; ++line) OutputLog::get().info("line " + std::to_string(line));
    ui.frames(3, draw);
    ImGuiWindow* list = childOf("Output", "out");
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->ScrollMax.y, 0);
    EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);
    OutputLog::get().info("newest");
    ui.frames(2, draw);
    EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);

    // The user scrolls up: new lines leave the view where it is.
    ui.moveMouse(ImVec2(list->Rect().GetCenter()));
    ui.frame(draw);
    ui.scrollWheel(20);
    ui.frames(2, draw);
    const float kept = list->Scroll.y;
    ASSERT_LT(kept, list->ScrollMax.y - 40);
    OutputLog::get().info("newer still");
    ui.frames(2, draw);
    EXPECT_FLOAT_EQ(list->Scroll.y, kept);
}

TEST_F(ShellPanelsTest, TheProblemModalStaysUntilOkAndReopensOnlyForANewMessage) {
    ImGuiHarness ui;
    StudioApp app;
    app.showWelcome = false;  // the start-up welcome screen would hold the modals back
    const auto draw = [&] { app.drawModals(); };
    ui.frames(2, draw);
    EXPECT_FALSE(ui.windowDrawn("Problem"));
    app.problemText = "cannot read /tmp/Arena.bvpk";
    ui.frames(2, draw);
    EXPECT_TRUE(ui.windowDrawn("Problem"));
    // A request made meanwhile waits for it.
    app.showAbout = true;
    ui.frames(2, draw);
    EXPECT_TRUE(ui.windowDrawn("Problem"));
    EXPECT_FALSE(ui.windowDrawn("About Brivel Studio"));
    EXPECT_TRUE(app.showAbout);

    ASSERT_TRUE(clickWidget(ui, "Problem", "OK", draw));
    EXPECT_EQ(app.problemText, "");
    ui.frames(2, draw);
    EXPECT_FALSE(ui.windowDrawn("Problem"));
    EXPECT_TRUE(ui.windowDrawn("About Brivel Studio"));
    EXPECT_FALSE(app.showAbout);
    ASSERT_TRUE(clickWidget(ui, "About Brivel Studio", "Close", draw));
    ui.frames(2, draw);
    EXPECT_FALSE(ui.windowDrawn("About Brivel Studio"));

    app.problemText = "the package has no place.json";
    ui.frames(2, draw);
    EXPECT_TRUE(ui.windowDrawn("Problem"));
}

TEST_F(ShellPanelsTest, EachRequestedModalOpensOnceAndItsButtonClosesIt) {
    ImGuiHarness ui;
    StudioApp app;
    app.showWelcome = false;  // the start-up welcome screen would hold the modals back
    const auto draw = [&] { app.drawModals(); };
    struct Row {
        bool StudioApp::*request;
        const char* window;
        const char* button;
    };
    const Row rows[] = {
        {&StudioApp::showAbout, "About Brivel Studio", "Close"},
        {&StudioApp::showShortcuts, "Keyboard Shortcuts", "Close"},
        {&StudioApp::showSettingsDialog, "Settings", "Save"},
    };
    for (const Row& row : rows) {
        app.*row.request = true;
        ui.frames(2, draw);
        EXPECT_FALSE(app.*row.request) << row.window;
        EXPECT_TRUE(ui.windowDrawn(row.window)) << row.window;
        ASSERT_TRUE(clickWidget(ui, row.window, row.button, draw)) << row.window;
        ui.frames(2, draw);
        EXPECT_FALSE(ui.windowDrawn(row.window)) << row.window;
    }
    // "Save" wrote the file.
    EXPECT_TRUE(std::filesystem::exists(settingsFile()));
}

TEST_F(ShellPanelsTest, SettingsCancelGoesBackToTheFileAndItsTheme) {
    ImGuiHarness ui;
    StudioApp app;
    app.showWelcome = false;  // the start-up welcome screen would hold the modals back
    const auto draw = [&] { app.drawModals(); };
    std::string error;
    ASSERT_TRUE(writeFileAtomic(settingsFile(), R"({"darkTheme": true, "keepBackups": 3, "uiScale": 1.25})", error));
    app.settings.load();
    app.applyTheme();
    ASSERT_TRUE(ui::palette().dark);
    app.settings.apiBase = "https://127.0.0.1:9";  // as automation sets it; never in the file

    app.showSettingsDialog = true;
    ui.frames(2, draw);
    ASSERT_TRUE(ui.windowDrawn("Settings"));
    // Live edits, the theme box's among them.
    app.settings.darkTheme = false;
    app.applyTheme();
    app.settings.keepBackups = 40;
    app.settings.autosaveIntervalSec = 5;
    app.settings.recentProjects = {"/tmp/New.bvpk"};
    ASSERT_FALSE(ui::palette().dark);
    const ImVec4 lightText = ImGui::GetStyle().Colors[ImGuiCol_Text];

    ASSERT_TRUE(clickWidget(ui, "Settings", "Cancel", draw));
    ui.frames(2, draw);
    EXPECT_FALSE(ui.windowDrawn("Settings"));
    EXPECT_TRUE(app.settings.darkTheme);
    EXPECT_TRUE(ui::palette().dark);
    EXPECT_NE(ImGui::GetStyle().Colors[ImGuiCol_Text].x, lightText.x);
    EXPECT_EQ(app.settings.keepBackups, 3);
    EXPECT_FLOAT_EQ(app.settings.uiScale, 1.25f);
    // What the file lacks is what start-up would have: the default, not the edit.
    EXPECT_EQ(app.settings.autosaveIntervalSec, 120);
    EXPECT_TRUE(app.settings.recentProjects.empty());
    EXPECT_EQ(app.settings.apiBase, "https://127.0.0.1:9");

    // Without any file, Cancel is the defaults; the theme stays when the reload keeps it.
    std::filesystem::remove(settingsFile());
    app.showSettingsDialog = true;
    ui.frames(2, draw);
    app.settings.showGrid = false;
    ASSERT_TRUE(clickWidget(ui, "Settings", "Cancel", draw));
    EXPECT_TRUE(app.settings.showGrid);
    EXPECT_TRUE(ui::palette().dark);
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST(AboutTextTest, AboutNamesTheRendererAndTheLibrariesLinkedIn) {
    const std::vector<std::string> lines = aboutLines("llvmpipe (LLVM 15.0.6, 256 bits)");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Brivel Studio 1.0.0");
    EXPECT_EQ(lines[2], "Renderer: llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(lines[3].rfind(std::string("UI: Dear ImGui ") + IMGUI_VERSION, 0), 0u) << lines[3];
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    for (const char* library : {"BrivelClient 0.1.0", "LuaJIT 2.", "Bullet ", "OpenAL Soft ", "libsndfile ",
                                "FreeType 2.", "ENet ", "libcurl ", "OpenSSL ", "libsodium ", "zlib ", "GLFW 3.",
                                "libepoxy ", "OpenGL"}) {
        EXPECT_NE(all.find(library), std::string::npos) << library << " in\n" << all;
    }
    // Nothing that is not in this program, and no version the build failed to find.
    for (const char* absent : {"Direct3D", "ImGuiColorTextEdit", "Jolt", " ,", "  ", "?"}) {
        EXPECT_EQ(all.find(absent), std::string::npos) << absent << " in\n" << all;
    }
    EXPECT_EQ(aboutLines("")[2], "Renderer: unknown");
}

TEST_F(ShellPanelsTest, TheIconGalleryAndTheStatusBar) {
    ImGuiHarness ui;
    StudioApp app;
    const auto draw = [&] {
        app.drawIconGallery();
        app.drawStatusBar();
    };
    ui.frames(2, draw);
    EXPECT_FALSE(ui.windowDrawn("Icon Gallery"));
    app.showIconGallery = true;
    ui.frames(2, draw);
    ASSERT_TRUE(ui.windowDrawn("Icon Gallery"));
    ImVec2 position;
    ImVec2 size;
    ASSERT_TRUE(ui.windowRect("Icon Gallery", position, size));
    const float fs = ImGui::GetFontSize();
    EXPECT_FLOAT_EQ(size.x, 40 * fs);
    EXPECT_FLOAT_EQ(size.y, 30 * fs);
    // Its close button clears the flag.
    ImGuiWindow* gallery = windowNamed("Icon Gallery");
    const ImVec2 close = findWidget(ui, gallery, gallery->GetIDNoKeepAlive("#CLOSE"), draw);
    ASSERT_GE(close.x, 0);
    ui.click(close, draw);
    EXPECT_FALSE(app.showIconGallery);

    // The status bar spans the bottom of the work area, one frame high.
    ASSERT_TRUE(ui.windowRect("##status", position, size));
    EXPECT_FLOAT_EQ(size.x, 1280);
    EXPECT_FLOAT_EQ(size.y, ImGui::GetFrameHeight());
    EXPECT_FLOAT_EQ(position.y + size.y, 800);
}

TEST_F(ShellPanelsTest, TheStatusBarDropsItsRightHandItemsWhenTheyDoNotFit) {
    EXPECT_EQ(StudioApp::autosaveStatus(120), "Autosave 120s");
    EXPECT_EQ(StudioApp::autosaveStatus(0), "Autosave off");
    EXPECT_EQ(StudioApp::autosaveStatus(-5), "Autosave off");

    // What the bar draws at a window width: how far its items reach and how many vertices they take.
    struct Drawn {
        float reach = 0;
        int vertices = 0;
    };
    const auto drawn = [](float width) {
        ImGuiHarness::Options options;
        options.width = width;
        ImGuiHarness ui(options);
        StudioApp app;
        app.gameManager.session.sessionToken = "t";
        app.gameManager.session.displayName = "Ada";
        ui.frames(2, [&] { app.drawStatusBar(); });
        ImGuiWindow* bar = windowNamed("##status");
        return Drawn{bar->ContentSize.x, bar->DrawList->VtxBuffer.Size};
    };
    // Wide: the account item ends near the right edge. Narrow: the left-hand items alone; the
    // right-hand texts' glyphs are missing from what is drawn.
    const Drawn wide = drawn(1280);
    const Drawn narrow = drawn(420);
    EXPECT_GT(wide.reach, 1280 - 60);
    EXPECT_LT(narrow.reach, 420);
    EXPECT_GT(narrow.reach, 250);
    EXPECT_GT(wide.vertices - narrow.vertices, 4 * 20);
}

}  // namespace
}  // namespace studio::test
