// The script editor's tabs drawn in the shell's layout, frame by frame, over a real editor model:
// opening, writing back, the pause before checking, following undo and redo, the deleted state,
// and the Output panel's script locations.
#include "studio/scripting/ScriptEditorPanel.h"

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/editing/model/Editor.h"
#include "studio/online/api/Validator.h"
#include "studio/scripting/FindBar.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace studio {
namespace {

using Coordinates = TextEditor::Coordinates;
using InstancePtr = std::shared_ptr<brivel::Instance>;

InstancePtr make(const char* className, const std::string& name, const InstancePtr& parent) {
    InstancePtr instance = brivel::ClassRegistry::create(className);
    EXPECT_TRUE(instance) << className;
    if (!instance) return instance;
    instance->setName(name);
    if (parent) instance->setParent(parent);
    return instance;
}

// True when the last frame drew the script window `name` as its region's front tab under that very
// label (Dear ImGui knows a window by the part from "###" on).
bool tabShown(const ui::DockLayout& layout, const std::string& name) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    const std::vector<std::string>& tabs = layout.tabsOf(ui::DockRegion::Centre);
    return window && window->Active && !window->Hidden && std::find(tabs.begin(), tabs.end(), name) != tabs.end();
}

// An editor with a Script "Main" in ServerScriptService and a part in the workspace, the shell's
// layout with a viewport in the centre, and the panel drawn as the shell's frame draws it.
class ScriptPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor.replaceProject(Project());
        context.editor = &editor;
        const std::shared_ptr<brivel::DataModel> model = editor.project.dataModel;
        block = make("Part", "Block", model->findService("Workspace"));
        InstancePtr script = make("Script", "Main", model->findService("ServerScriptService"));
        static_cast<brivel::LuaSourceContainer&>(*script).Source = "local a = 1\nlocal b = 2\nprint(a + b)\n";
        id = editor.project.ids.ensureId(script.get());
    }

    // The script as the project holds it now (undo and redo replace the instances).
    brivel::LuaSourceContainer* script() const {
        return dynamic_cast<brivel::LuaSourceContainer*>(editor.project.ids.resolve(id).get());
    }

    // Opens the script at a line and draws until its code area has the keyboard.
    ScriptEditorPanel::Tab& open(int line = 0) {
        editor.openScript(editor.project.ids.resolve(id), line);
        ui.frames(3, draw);
        EXPECT_EQ(panel.tabs.size(), 1u);
        return *panel.tabs.front();
    }

    // Lets `seconds` pass in one frame.
    void wait(float seconds) {
        ui.setDeltaTime(seconds);
        ui.frame(draw);
        ui.setDeltaTime(1.0f / 60.0f);
    }

    test::ImGuiHarness ui;
    Editor editor;
    StudioContext context;
    ScriptEditorPanel panel;
    ui::DockLayout layout;
    InstancePtr block;
    std::string id;
    // With `capture`, `shown` holds the texts the front script window drew as widgets (the code
    // area's text is no widget): Dear ImGui's log, which ends with that window, to its clipboard.
    bool capture = false;
    std::string shown;
    std::function<void()> draw = [this] {
        layout.begin(ui::DockRect{0, 0, 1280, 800});
        if (ui::beginPanel("Viewport", nullptr)) ImGui::TextUnformatted("3D");
        ui::endPanel();
        if (capture) {
            ImGui::SetClipboardText("");
            ImGui::LogToClipboard();
        }
        panel.draw(context, ui::DockRegion::Centre);
        if (capture) {
            ImGui::LogFinish();
            shown = ImGui::GetClipboardText();
        }
        layout.end();
    };
};

TEST_F(ScriptPanelTest, OneTabPerScriptBroughtForwardAtTheRequestedLine) {
    ScriptEditorPanel::Tab& tab = open();
    const std::string window = ScriptEditorPanel::windowName("Main", id);
    EXPECT_EQ(window, "Main###script_" + id);
    EXPECT_TRUE(tabShown(layout, window));
    EXPECT_EQ(layout.frontTab(ui::DockRegion::Centre), window);
    EXPECT_FALSE(ui.windowDrawn("Viewport"));
    EXPECT_EQ(tab.editor.GetText(), script()->Source);
    EXPECT_FALSE(tab.editor.HasSelection());  // line 0: the cursor stays
    EXPECT_EQ(ui.focusedWindow().rfind(window + "/##code", 0), 0u) << ui.focusedWindow();

    // The viewport comes to the front; asking again for the script brings its one tab back, with
    // the third line selected whole.
    layout.focusPanel("Viewport");
    ui.frames(2, draw);
    EXPECT_TRUE(ui.windowDrawn("Viewport"));
    editor.openScript(editor.project.ids.resolve(id), 3);
    ui.frames(2, draw);
    ASSERT_EQ(panel.tabs.size(), 1u);
    EXPECT_TRUE(tabShown(layout, window));
    EXPECT_EQ(tab.editor.GetSelectedText(), "print(a + b)\n");
    EXPECT_EQ(tab.editor.GetActualCursorCoordinates(), (Coordinates{2, 0}));
    EXPECT_TRUE(editor.scriptRequests.empty());

    // A request whose id names nothing, or no script, is dropped.
    editor.scriptRequests.push_back({"0123456789abcdef", 1});
    editor.scriptRequests.push_back({editor.project.ids.ensureId(block.get()), 1});
    ui.frame(draw);
    EXPECT_EQ(panel.tabs.size(), 1u);
    EXPECT_TRUE(editor.scriptRequests.empty());

    // Renaming changes the title, not the tab's place; the tab strip's close button closes it.
    ASSERT_TRUE(editor.rename(editor.project.ids.resolve(id), "Game"));
    ui.frames(2, draw);
    const std::string renamed = ScriptEditorPanel::windowName("Game", id);
    EXPECT_TRUE(tabShown(layout, renamed));
    EXPECT_EQ(layout.frontTab(ui::DockRegion::Centre), renamed);
    tab.open = false;
    ui.frames(2, draw);
    EXPECT_TRUE(panel.tabs.empty());
    EXPECT_TRUE(ui.windowDrawn("Viewport"));
}

// A script's name with "##" or "###" shows whole on its tab, and its tab stays in front through
// renames to and from such names.
TEST_F(ScriptPanelTest, TabsShowNamesWithHashesWholeAndKeepTheirPlace) {
    open();
    // The tab strips are drawn at the layout's end; the centre's strip is the first.
    const std::function<void()> strips = [this] {
        layout.begin(ui::DockRect{0, 0, 1280, 800});
        if (ui::beginPanel("Viewport", nullptr)) ImGui::TextUnformatted("3D");
        ui::endPanel();
        panel.draw(context, ui::DockRegion::Centre);
        ImGui::SetClipboardText("");
        ImGui::LogToClipboard();
        layout.end();
        ImGui::LogFinish();
        shown = ImGui::GetClipboardText();
    };
    for (const std::string name : {"Door##2", "Gate###3", "a##b###c", "Plain"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(editor.rename(editor.project.ids.resolve(id), name));
        for (int frame = 0; frame < 3; ++frame) {
            ui.frame(strips);
            EXPECT_FALSE(ui.windowDrawn("Viewport")) << frame;
            EXPECT_TRUE(tabShown(layout, ScriptEditorPanel::windowName(name, id))) << frame;
        }
        const std::string window = ScriptEditorPanel::windowName(name, id);
        EXPECT_TRUE(tabShown(layout, window));
        EXPECT_EQ(layout.frontTab(ui::DockRegion::Centre), window);
        EXPECT_NE(shown.find(name), std::string::npos) << shown;
        EXPECT_NE(shown.find("Viewport"), std::string::npos) << shown;
    }
}

TEST_F(ScriptPanelTest, TypingWritesSourceAtOnceAndTheCheckWaitsForAPause) {
    ScriptEditorPanel::Tab& tab = open();
    EXPECT_TRUE(tab.diagnostics.empty());  // the first check ran on the tab's first frame
    const std::size_t steps = editor.undoStack.size();
    const std::uint64_t changes = editor.project.changeCounter;
    editor.project.dirty = false;

    // "local b = 2" becomes "local b == 2": Source, the dirty flag and the counter follow in the
    // same frame, as no undo step.
    tab.editor.SetCursorPosition({1, 9});
    ui.frame(draw);
    ui.type("=", draw);
    EXPECT_EQ(script()->Source, "local a = 1\nlocal b == 2\nprint(a + b)\n");
    EXPECT_EQ(tab.syncedSource, script()->Source);
    EXPECT_TRUE(editor.project.dirty);
    EXPECT_EQ(editor.project.changeCounter, changes + 1);
    EXPECT_EQ(editor.undoStack.size(), steps);

    // Typing on at 0.3 s a key never lets the check run; the text is checked 0.35 s after the last.
    wait(0.3f);
    ui.type(" ", draw);
    wait(0.3f);
    EXPECT_TRUE(tab.diagnostics.empty());
    EXPECT_TRUE(tab.editor.GetErrorMarkers().empty());
    EXPECT_EQ(panel.errorCount(), 0);
    wait(0.1f);
    // Two errors on line 2: one marker, holding the later message; both are findings.
    ASSERT_EQ(tab.diagnostics.size(), 2u);
    for (const LuauDiagnostic& finding : tab.diagnostics) {
        EXPECT_TRUE(finding.error);
        EXPECT_EQ(finding.line, 2);
    }
    ASSERT_EQ(tab.editor.GetErrorMarkers().size(), 1u);
    EXPECT_EQ(tab.editor.GetErrorMarkers().at(2), tab.diagnostics[1].message);
    EXPECT_EQ(panel.errorCount(), 2);

    // Fixed again (Backspace twice): cleared after the next pause, not before.
    ui.tapKey(GLFW_KEY_BACKSPACE, draw);
    ui.tapKey(GLFW_KEY_BACKSPACE, draw);
    EXPECT_EQ(script()->Source, "local a = 1\nlocal b = 2\nprint(a + b)\n");
    EXPECT_FALSE(tab.diagnostics.empty());
    wait(0.4f);
    EXPECT_TRUE(tab.diagnostics.empty());
    EXPECT_TRUE(tab.editor.GetErrorMarkers().empty());
    EXPECT_EQ(panel.errorCount(), 0);

    // A completion accepted with Enter is written back like typing, and Enter breaks no line.
    tab.editor.SetCursorPosition({3, 0});
    ui.frame(draw);
    ui.type("pri", draw);
    ASSERT_TRUE(tab.popup.completionsVisible);
    ui.tapKey(GLFW_KEY_ENTER, draw);
    EXPECT_EQ(script()->Source, "local a = 1\nlocal b = 2\nprint(a + b)\nprint");
}

TEST_F(ScriptPanelTest, KeysTypedInTheFindAndReplaceFieldsLeaveTheCodeAlone) {
    const std::string original = "local a = 1\nlocal b = 2\nprint(a + b)\n";
    struct Case {
        const char* what;
        bool replaceField;
        int key;
    };
    const Case cases[] = {{"Enter in find", false, GLFW_KEY_ENTER},   {"Tab in find", false, GLFW_KEY_TAB},
                          {"Escape in find", false, GLFW_KEY_ESCAPE}, {"Enter in replace", true, GLFW_KEY_ENTER},
                          {"Tab in replace", true, GLFW_KEY_TAB},     {"Escape in replace", true, GLFW_KEY_ESCAPE}};
    ScriptEditorPanel::Tab& tab = open();
    const std::string window = ScriptEditorPanel::windowName("Main", id);
    for (const Case& c : cases) {
        // "pri" typed on a new last line shows the popup.
        tab.find = FindState{};
        script()->Source = original;
        tab.editor.Focus();
        ui.frames(2, draw);
        tab.editor.SetCursorPosition({3, 0});
        ui.frame(draw);
        ui.type("pri", draw);
        ASSERT_TRUE(tab.popup.completionsVisible) << c.what;
        const std::string typed = script()->Source;
        ASSERT_EQ(typed, original + "pri") << c.what;

        // Ctrl+F, or Ctrl+H and a click into the replace field, then a word and the key.
        ui.setModifiers(true);
        ui.tapKey(c.replaceField ? GLFW_KEY_H : GLFW_KEY_F, draw);
        ui.setModifiers(false);
        ui.frame(draw);
        if (c.replaceField) {
            const ImGuiWindow* panelWindow = ImGui::FindWindowByName(window.c_str());
            ASSERT_NE(panelWindow, nullptr);
            const ImGuiID field = ImHashStr("##replace", 0, ImHashStr("find", 0, panelWindow->ID));
            bool clicked = false;
            const ImRect rect = panelWindow->Rect();
            for (float y = rect.Min.y + 2; y < rect.Min.y + 200 && !clicked; y += 4) {
                for (float x = rect.Min.x + 4; x < rect.Min.x + 300 && !clicked; x += 20) {
                    ui.moveMouse(ImVec2(x, y));
                    ui.frame(draw);
                    if (GImGui->HoveredId != field) continue;
                    ui.click(ImVec2(x, y), draw);
                    clicked = true;
                }
            }
            ASSERT_TRUE(clicked) << c.what;
            ASSERT_EQ(GImGui->ActiveId, field) << c.what;
        }
        ui.type("local", draw);
        ASSERT_EQ(c.replaceField ? tab.find.replaceText : tab.find.findText, "local") << c.what;
        ui.tapKey(c.key, draw);
        ui.frames(2, draw);
        EXPECT_EQ(script()->Source, typed) << c.what;
        EXPECT_FALSE(tab.popup.completionsVisible) << c.what;
    }
}

TEST_F(ScriptPanelTest, HeaderAndStatusLineSayWhatTheScriptIsAndWhatIsWrong) {
    open();
    capture = true;
    ui.frame(draw);
    constexpr auto npos = std::string::npos;
    EXPECT_NE(shown.find("ServerScriptService.Main  |  Script"), npos) << shown;
    EXPECT_EQ(shown.find("will not run"), npos) << shown;
    EXPECT_NE(shown.find("Ln 1, Col 1   4 lines"), npos) << shown;
    EXPECT_NE(shown.find("  No syntax errors"), npos) << shown;
    EXPECT_EQ(shown.find("warning(s)"), npos) << shown;
    EXPECT_EQ(shown.find("Line "), npos) << shown;  // no list without findings

    // A LocalScript on the server will not run; a GetService of no service is only a warning.
    InstancePtr client = make("LocalScript", "Client", editor.project.dataModel->findService("ServerScriptService"));
    auto& source = static_cast<brivel::LuaSourceContainer&>(*client).Source;
    source = "local thing = game:GetService(\"Nothing\")\n";
    editor.openScript(client, 0);
    ui.frames(3, draw);
    ASSERT_EQ(panel.tabs.size(), 2u);
    const std::string note = Validator::scriptRunNote(*client);
    ASSERT_FALSE(note.empty());
    EXPECT_NE(shown.find("ServerScriptService.Client  |  LocalScript"), npos) << shown;
    EXPECT_NE(shown.find("| will not run: " + note), npos) << shown;
    EXPECT_NE(shown.find("  No syntax errors"), npos) << shown;
    EXPECT_NE(shown.find("  1 warning(s)"), npos) << shown;
    EXPECT_NE(shown.find("Line 1: "), npos) << shown;

    // Errors are counted in their colour instead.
    source = "local = 1\n";
    ui.frame(draw);
    const ScriptEditorPanel::Tab& tab = *panel.tabs.back();
    ASSERT_FALSE(tab.diagnostics.empty());
    EXPECT_NE(shown.find("  " + std::to_string(tab.diagnostics.size()) + " error(s)"), npos) << shown;
    EXPECT_EQ(shown.find("No syntax errors"), npos) << shown;
}

TEST_F(ScriptPanelTest, FindingsListTheirLinesAndARowClickSelectsItsLine) {
    static_cast<brivel::LuaSourceContainer&>(*editor.project.ids.resolve(id)).Source =
        "local a = 1\nlocal b = 2\nprint(a + b)\nlocal c == 3\nreturn a\n";
    ScriptEditorPanel::Tab& tab = open();
    ASSERT_FALSE(tab.diagnostics.empty());
    EXPECT_EQ(tab.diagnostics[0].line, 4);

    // The row is the first item of the list child, which sits under the status line.
    const std::string window = ScriptEditorPanel::windowName("Main", id);
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* candidate : GImGui->Windows) {
        if (std::string(candidate->Name).rfind(window + "/diags_", 0) == 0) list = candidate;
    }
    ASSERT_NE(list, nullptr);
    const int first = 0;  // PushID(0), then the selectable "##row"
    const ImGuiID row = ImHashStr("##row", 0, ImHashData(&first, sizeof first, list->ID));
    ImVec2 at(-1, -1);
    for (float y = list->Rect().Min.y + 2; y < list->Rect().Max.y && at.x < 0; y += 3) {
        ui.moveMouse(ImVec2(list->Rect().Min.x + 40, y));
        ui.frame(draw);
        if (GImGui->HoveredId == row) at = ImVec2(list->Rect().Min.x + 40, y);
    }
    ASSERT_GE(at.x, 0);
    ui.click(at, draw);
    ui.frame(draw);
    EXPECT_EQ(tab.editor.GetSelectedText(), "local c == 3\n");
}

TEST_F(ScriptPanelTest, PanelEditsAreWrittenBackAndOutsideChangesTakenOver) {
    ScriptEditorPanel::Tab& tab = open();
    editor.project.dirty = false;
    std::uint64_t changes = editor.project.changeCounter;

    // Replace All of four occurrences: Source and the project's marks follow without typing.
    tab.find.findText = "a";
    tab.find.replaceText = "x";
    tab.find.matchCase = true;
    replaceAll(tab.find, tab.editor);
    ui.frame(draw);
    EXPECT_EQ(tab.find.findStatus, "4 replaced");
    EXPECT_EQ(script()->Source, "locxl x = 1\nlocxl b = 2\nprint(x + b)\n");
    EXPECT_TRUE(editor.project.dirty);
    EXPECT_EQ(editor.project.changeCounter, changes + 1);

    // Replacing a word by itself changes nothing to save, but a check is still due.
    wait(0.4f);
    EXPECT_FALSE(tab.checkPending);
    editor.project.dirty = false;
    changes = editor.project.changeCounter;
    tab.find.findText = "print";
    tab.find.replaceText = "print";
    replaceAll(tab.find, tab.editor);
    ui.frame(draw);
    EXPECT_FALSE(editor.project.dirty);
    EXPECT_EQ(editor.project.changeCounter, changes);
    EXPECT_TRUE(tab.checkPending);

    // Another tool sets Source: the tab shows it in the next frame and checks it, marking nothing.
    wait(0.4f);
    script()->Source = "return 1 +";
    ui.frame(draw);
    EXPECT_EQ(tab.editor.GetText(), "return 1 +");
    EXPECT_EQ(tab.syncedSource, "return 1 +");
    EXPECT_FALSE(editor.project.dirty);
    EXPECT_FALSE(tab.diagnostics.empty());  // the last edit is long past: checked at once

    // Typed after a scene change, then that change undone: the text of before the scene change.
    script()->Source = "print(1)";
    ui.frame(draw);
    ASSERT_TRUE(editor.rename(block, "Brick"));
    tab.editor.SetCursorPosition({0, 8});
    ui.frame(draw);
    ui.type("--x", draw);
    EXPECT_EQ(script()->Source, "print(1)--x");
    ASSERT_TRUE(editor.undo());
    ui.frame(draw);
    EXPECT_EQ(tab.editor.GetText(), "print(1)");
    EXPECT_EQ(script()->Source, "print(1)");
}

TEST_F(ScriptPanelTest, ADeletedScriptsTabWaitsAndComesBackWithItsTextOnUndo) {
    ScriptEditorPanel::Tab& tab = open();
    tab.editor.SetCursorPosition({3, 0});
    ui.frame(draw);
    ui.type("return b", draw);
    const std::string typed = "local a = 1\nlocal b = 2\nprint(a + b)\nreturn b";
    ASSERT_EQ(script()->Source, typed);

    editor.select(editor.project.ids.resolve(id), false);
    editor.deleteSelection();
    ui.frames(2, draw);
    const std::string deleted = ScriptEditorPanel::windowName("(deleted script)", id);
    EXPECT_TRUE(tab.deleted);
    EXPECT_TRUE(tabShown(layout, deleted));
    EXPECT_EQ(layout.frontTab(ui::DockRegion::Centre), deleted);
    ASSERT_EQ(panel.tabs.size(), 1u);

    // Keys in the deleted tab change nothing.
    ui.type("zz", draw);
    ASSERT_TRUE(editor.undo());
    ui.frames(2, draw);
    EXPECT_FALSE(tab.deleted);
    EXPECT_TRUE(tabShown(layout, ScriptEditorPanel::windowName("Main", id)));
    EXPECT_EQ(tab.editor.GetText(), typed);

    // The restored script is the one the tab writes to now (the code area, gone while the script
    // was, takes the keyboard again as a click into it would give it).
    tab.editor.Focus();
    tab.editor.SetCursorPosition({3, 8});
    ui.frame(draw);
    ui.type("!", draw);
    EXPECT_EQ(script()->Source, typed + "!");
}

TEST(ScriptPanelErrorCount, CountsErrorsOverAllTabsButNoWarnings) {
    ScriptEditorPanel panel;
    const auto finding = [](bool error) { return LuauDiagnostic{1, 1, "m", error}; };
    panel.tabs.push_back(std::make_unique<ScriptEditorPanel::Tab>());
    panel.tabs.back()->diagnostics = {finding(true), finding(true), finding(false), finding(false)};
    panel.tabs.push_back(std::make_unique<ScriptEditorPanel::Tab>());
    panel.tabs.back()->diagnostics = {finding(false), finding(true), finding(false)};
    EXPECT_EQ(panel.errorCount(), 3);
}

class ScriptPanelOutputTest : public test::TempDataFolder {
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

// A script error's location in the Output panel opens the script at its line through the hook
// the application sets.
TEST_F(ScriptPanelOutputTest, AnOutputLocationOpensTheScriptAtItsLine) {
    test::ImGuiHarness ui;
    StudioApp app;
    const std::shared_ptr<brivel::DataModel> model = app.editor.project.dataModel;
    InstancePtr door = make("Model", "Door", model->findService("Workspace"));
    InstancePtr script = make("Script", "Handler", door);
    static_cast<brivel::LuaSourceContainer&>(*script).Source = "local door = script.Parent\n\nprint(door.Missing.Name)\n";
    OutputLog::get().add(OutputLevel::Error, "Server", "Workspace.Door.Handler:3: attempt to index nil with 'Name'");

    const auto draw = [&] {
        app.layout.begin(ui::DockRect{0, 0, 1280, 800});
        app.drawOutput();
        app.scriptEditor.draw(app.context, ui::DockRegion::Centre);
        app.layout.end();
    };
    ui.frames(3, draw);
    ASSERT_EQ(app.outputRowsShown(), 1u);
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* candidate : GImGui->Windows) {
        if (std::string(candidate->Name).rfind("Output/out_", 0) == 0) list = candidate;
    }
    ASSERT_NE(list, nullptr);
    const ImGuiID row = list->GetIDNoKeepAlive("##o0");
    ImVec2 at(-1, -1);
    for (float y = list->Rect().Min.y + 2; y < list->Rect().Max.y && at.x < 0; y += 3) {
        ui.moveMouse(ImVec2(list->Rect().Min.x + 60, y));
        ui.frame(draw);
        if (GImGui->HoveredId == row) at = ImVec2(list->Rect().Min.x + 60, y);
    }
    ASSERT_GE(at.x, 0);
    ui.click(at, draw);
    ui.frames(2, draw);

    ASSERT_EQ(app.scriptEditor.tabs.size(), 1u);
    const ScriptEditorPanel::Tab& tab = *app.scriptEditor.tabs.front();
    EXPECT_EQ(app.editor.project.ids.resolve(tab.id), script);
    EXPECT_EQ(app.editor.primarySelection(), script);
    EXPECT_EQ(tab.editor.GetSelectedText(), "print(door.Missing.Name)\n");
    EXPECT_TRUE(tabShown(app.layout, ScriptEditorPanel::windowName("Handler", tab.id)));
    // The keyboard is the code area's.
    EXPECT_EQ(ui.focusedWindow().rfind(ScriptEditorPanel::windowName("Handler", tab.id) + "/##code", 0), 0u)
        << ui.focusedWindow();

    // A location the project does not have opens nothing and says so.
    EXPECT_FALSE(app.openScriptAt("Workspace.Gone", 2));
    app.openScriptLocation("Workspace.Gone", 2);
    ui.frame(draw);
    EXPECT_EQ(app.scriptEditor.tabs.size(), 1u);
}

}  // namespace
}  // namespace studio
