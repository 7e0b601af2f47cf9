// The main menu, the toolbar and the key chords, driven through a headless Dear ImGui context as
// the user drives them: menus opened and entries chosen with the mouse, chords pressed as keys.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "core/Workspace.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/StudioFonts.h"
#include "studio/shell/ShellTestFolder.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Settings.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;
using Draw = std::function<void()>;

enum class Choice { Missing, Disabled, Chosen };

// Moves the mouse over the points until Dear ImGui reports the item `id` hovered; the point, or
// (-1, -1).
ImVec2 hoverItem(ImGuiHarness& ui, const Draw& draw, ImGuiID id, const std::vector<ImVec2>& points) {
    for (const ImVec2& point : points) {
        ui.moveMouse(point);
        ui.frame(draw);
        if (GImGui->HoveredId == id) return point;
    }
    return ImVec2(-1, -1);
}

// The entry's id as the menu code names it: a label with an icon or marked plain-with-gutter
// carries the gutter's blanks; `###` ids are stable whatever the label says.
std::string gutter(const char* label) { return ui::gutterLabel(label); }

// Opens the menus along `path` (the first in the main menu bar, the others submenus) and chooses
// the last entry. Ids are what the code passes to Dear ImGui. A disabled entry is left unchosen
// and the menus are closed again.
Choice choose(ImGuiHarness& ui, const Draw& draw, const std::vector<std::string>& path) {
    ui.frame(draw);
    ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    if (!bar) return Choice::Missing;
    std::vector<ImVec2> points;
    const float y = bar->Rect().GetCenter().y;
    for (float x = bar->Rect().Min.x + 4; x < 700; x += 6) points.push_back(ImVec2(x, y));
    // The bar's entries live under the id "##menubar" of its window.
    const ImGuiID menuId = ImHashStr(path[0].c_str(), 0, ImHashStr("##menubar", 0, bar->ID));
    ImVec2 at = hoverItem(ui, draw, menuId, points);
    if (at.x < 0) return Choice::Missing;
    ui.click(at, draw);
    for (std::size_t step = 1; step < path.size(); ++step) {
        ui.frame(draw);
        if (GImGui->OpenPopupStack.empty()) return Choice::Missing;
        ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
        if (!popup) return Choice::Missing;
        points.clear();
        for (float py = popup->Rect().Min.y + 2; py < popup->Rect().Max.y; py += 3) {
            points.push_back(ImVec2(popup->Rect().Min.x + 40, py));
        }
        at = hoverItem(ui, draw, popup->GetIDNoKeepAlive(path[step].c_str()), points);
        if (at.x < 0) return Choice::Missing;
        if (GImGui->HoveredIdDisabled) {
            // A click on nothing closes every menu.
            ui.click(ImVec2(1270, 790), draw);
            ui.frame(draw);
            return Choice::Disabled;
        }
        ui.click(at, draw);
    }
    ui.frame(draw);
    return Choice::Chosen;
}

std::string lastLine() {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.entries.empty() ? std::string() : log.entries.back().text;
}

class MenusTest : public ShellTestFolder {
protected:
    void SetUp() override {
        ShellTestFolder::SetUp();
        app.emplace();
        app->newProject("Baseplate");
        app->gameManager.session.sessionToken = "t";
        app->gameManager.session.displayName = "Ada";
        draw = [this] {
            app->drawMenuBar();
            app->drawToolbar();
            app->handleShortcuts();
        };
    }
    void TearDown() override {
        app.reset();
        ShellTestFolder::TearDown();
    }

    brivel::Instance* workspace() const { return app->editor.project.dataModel->workspace(); }
    std::size_t workspaceChildren() const { return workspace()->children().size(); }
    // A part in the workspace, selected alone.
    std::shared_ptr<brivel::Instance> addPart() {
        return app->editor.insertObject("Part", nullptr, std::nullopt, true);
    }

    ImGuiHarness ui;
    std::optional<StudioApp> app;
    Draw draw;
};

TEST_F(MenusTest, EachEntryActsOrIsDisabledAsItsStateSays) {
    struct Row {
        std::vector<std::string> path;
        std::function<void()> setUp;  // the state before the choice
        bool enabled;
        std::function<bool()> acted;  // true when the entry's action happened
    };
    std::size_t before = 0;
    ui.frame([] {});  // the gutter's width needs a frame's font
    const std::vector<Row> rows = {
        // Without a selection or history the editing entries are disabled.
        {{"Edit", "###undo"}, [] {}, false, [] { return true; }},
        {{"Edit", "###redo"}, [] {}, false, [] { return true; }},
        {{"Edit", gutter("Copy")}, [] {}, false, [] { return true; }},
        {{"Edit", gutter("Cut")}, [] {}, false, [] { return true; }},
        {{"Edit", gutter("Paste")}, [] {}, false, [] { return true; }},
        {{"Edit", gutter("Delete")}, [] {}, false, [] { return true; }},
        {{"Model", gutter("Group")}, [] {}, false, [] { return true; }},
        {{"Model", gutter("Anchor")}, [] {}, false, [] { return true; }},
        {{"File", "###Export", "Selection as Model (.json)..."}, [] {}, false, [] { return true; }},
        {{"File", "###Recent Projects"}, [] {}, false, [] { return true; }},
        {{"Test", gutter("Pause###pause")}, [] {}, false, [] { return true; }},
        {{"Test", gutter("Stop")}, [] {}, false, [] { return true; }},
        // With a selection and history they act.
        {{"Edit", gutter("Copy")}, [&] { addPart(); }, true, [&] { return app->editor.clipboard.size() == 1; }},
        {{"Edit", gutter("Duplicate")},
         [&] {
             addPart();
             before = workspaceChildren();
         },
         true, [&] { return workspaceChildren() == before + 1; }},
        {{"Edit", gutter("Delete")},
         [&] {
             addPart();
             before = workspaceChildren();
         },
         true, [&] { return workspaceChildren() == before - 1 && app->editor.selection().empty(); }},
        {{"Edit", "###undo"},
         [&] {
             addPart();
             before = workspaceChildren();
         },
         true, [&] { return workspaceChildren() == before - 1 && !app->editor.redoStack.empty(); }},
        {{"Edit", gutter("Clear Selection")}, [&] { addPart(); }, true, [&] { return app->editor.selection().empty(); }},
        {{"Edit", gutter("Rename")}, [&] { addPart(); }, true, [&] { return !app->explorer.renameKey.empty(); }},
        {{"Model", gutter("Group")}, [&] { addPart(); }, true,
         [&] { return app->editor.primarySelection()->className() == "Model"; }},
        {{"Model", gutter("Move")}, [] {}, true, [&] { return app->context.tool == EditTool::Move; }},
        {{"Model", gutter("Scale")}, [] {}, true, [&] { return app->context.tool == EditTool::Scale; }},
        {{"Model", gutter("Rotate")}, [] {}, true, [&] { return app->context.tool == EditTool::Rotate; }},
        {{"View", gutter("Output")}, [&] { app->showOutput = true; }, true, [&] { return !app->showOutput; }},
        {{"View", gutter("Validation")}, [] {}, true, [&] { return app->showValidation; }},
        {{"View", gutter("Show Grid")}, [&] { app->settings.showGrid = true; }, true,
         [&] { return !app->settings.showGrid && fs::exists(dataFolder() / "settings.json"); }},
        {{"File", gutter("Publish to Brivel...")}, [] {}, true, [&] { return app->showPublishDialog; }},
        {{"File", gutter("Settings...")}, [] {}, true, [&] { return app->showSettingsDialog; }},
        {{"File", gutter("Open...")}, [] {}, true, [] { return fileDialogsPending(); }},
        {{"File", "###New", "Flat Terrain"}, [&] { app->editor.project.dirty = true; }, true,
         [&] { return app->showUnsavedPrompt && app->pendingAction != nullptr; }},
        {{"File", gutter("Close Project")}, [&] { app->showWelcome = false; }, true,
         [&] { return app->showWelcome; }},
        {{"File", gutter("Exit")}, [] {}, true, [&] { return !app->running; }},
        {{"Test", gutter("Check Scripts and Project")}, [] {}, true,
         [&] { return app->validated && app->showValidation && lastLine().find(" error(s), ") != std::string::npos; }},
        {{"Publish", gutter("My Games...")}, [&] { app->showGames = false; }, true, [&] { return app->showGames; }},
        {{"Publish", gutter("Sign Out (Ada)###signout")}, [] {}, true,
         [&] { return !app->gameManager.signedIn(); }},
        {{"Window", gutter("Reset Layout")}, [] {}, true, [&] { return app->needDefaultLayout; }},
        {{"Window", gutter("Icon Gallery")}, [] {}, true, [&] { return app->showIconGallery; }},
        {{"Window", "Dark Theme"}, [&] { app->settings.darkTheme = true; }, true, [&] { return !app->settings.darkTheme; }},
        {{"Help", gutter("Welcome")}, [&] { app->showWelcome = false; }, true, [&] { return app->showWelcome; }},
        {{"Help", gutter("Keyboard Shortcuts")}, [] {}, true, [&] { return app->showShortcuts; }},
        {{"Help", gutter("About Brivel Studio")}, [] {}, true, [&] { return app->showAbout; }},
    };
    for (const Row& row : rows) {
        std::string name;
        for (const std::string& step : row.path) name += "/" + step;
        SCOPED_TRACE(name);
        app.emplace();
        app->newProject("Baseplate");
        app->gameManager.session.sessionToken = "t";
        app->gameManager.session.displayName = "Ada";
        discardFileDialogs();
        row.setUp();
        const Choice choice = choose(ui, draw, row.path);
        ASSERT_NE(choice, Choice::Missing);
        EXPECT_EQ(choice == Choice::Chosen, row.enabled);
        if (row.enabled) {
            EXPECT_TRUE(row.acted());
        }
    }
}

TEST_F(MenusTest, RecentProjectsListMissingFilesDisabledAndClearListWritesTheSettings) {
    const fs::path present = dataFolder() / "present.bvpk";
    std::ofstream(present) << "x";
    app->settings.recentProjects = {(dataFolder() / "gone.bvpk").string(), present.string()};
    // Entries are known by their place in the list; their labels are the paths.
    EXPECT_EQ(choose(ui, draw, {"File", "###Recent Projects", "###recent0"}), Choice::Disabled);
    EXPECT_EQ(choose(ui, draw, {"File", "###Recent Projects", "Clear list"}), Choice::Chosen);
    EXPECT_TRUE(app->settings.recentProjects.empty());
    Settings reloaded;
    reloaded.load();
    EXPECT_TRUE(reloaded.recentProjects.empty());
}

// Paths and names are drawn whole in the menus, "##" and "###" included: the recent projects and
// the undo and redo entries, which name the step.
TEST_F(MenusTest, MenusShowNamesWithHashesWhole) {
    const std::vector<std::string> names = {"Door##2", "Gate###3", "a##b###c"};
    app->settings.recentProjects.clear();
    for (const std::string& name : names) {
        const fs::path path = dataFolder() / (name + ".bvpk");
        std::ofstream(path) << "x";
        app->settings.recentProjects.push_back(path.string());
    }
    ASSERT_EQ(choose(ui, draw, {"File", "###Recent Projects"}), Choice::Chosen);
    const std::string recent = ui.loggedFrame(draw);
    for (const std::string& path : app->settings.recentProjects) EXPECT_NE(recent.find(path), std::string::npos) << recent;
    ui.click(ImVec2(1270, 790), draw);
    ui.frame(draw);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto part = addPart();
        ASSERT_TRUE(app->editor.rename(part, name));
        ASSERT_TRUE(app->editor.rename(part, "Plain"));  // the step "Rename <name>"
        for (const char* entry : {"Undo Rename ", "Redo Rename "}) {
            ASSERT_EQ(choose(ui, draw, {"Edit"}), Choice::Chosen);
            const std::string edit = ui.loggedFrame(draw);
            EXPECT_NE(edit.find(entry + name), std::string::npos) << edit;
            ui.click(ImVec2(1270, 790), draw);
            ui.frame(draw);
            app->editor.undo();
        }
    }
}

TEST_F(MenusTest, SelectAllSkipsCamerasAndTerrainAndBulkSetsMakeOneStepOnlyWithParts) {
    const auto part = addPart();
    app->selectAllInWorkspace();
    for (const auto& chosen : app->editor.selection()) {
        EXPECT_NE(chosen->className(), "Camera");
        EXPECT_NE(chosen->Name, "Terrain");
    }
    EXPECT_EQ(app->editor.selection().size(), workspaceChildren() - 1 - (workspace()->findFirstChild("Terrain") ? 1 : 0));

    // A folder with no parts: nothing, no step.
    const auto folder = app->editor.insertObject("Folder", nullptr, std::nullopt, true);
    ASSERT_NE(folder, nullptr);
    const std::size_t steps = app->editor.undoStack.size();
    app->setOnSelectedParts("Anchored", false, "Unanchor");
    EXPECT_EQ(app->editor.undoStack.size(), steps);

    // The part: one step named by the change.
    app->editor.setSelection({part});
    app->setOnSelectedParts("CanCollide", false, "Disable collision");
    ASSERT_EQ(app->editor.undoStack.size(), steps + 1);
    EXPECT_EQ(app->editor.undoStack.back().name, "Disable collision");
}

// Each chord as a row: what it needs, the keys, what it did.
TEST_F(MenusTest, EachChordActsOnceAndEditingChordsStayOutOfTextFields) {
    struct Row {
        const char* name;
        std::function<void()> setUp;
        bool ctrl, shift, alt;
        int key;
        std::function<bool()> acted;
    };
    std::size_t before = 0;
    const auto partSelected = [&] { addPart(); before = workspaceChildren(); };
    const std::vector<Row> rows = {
        {"Ctrl+S without a path asks for one", [] {}, true, false, false, GLFW_KEY_S, [] { return fileDialogsPending(); }},
        {"Ctrl+O asks for a file", [] {}, true, false, false, GLFW_KEY_O, [] { return fileDialogsPending(); }},
        {"Ctrl+N over changes asks first", [&] { app->editor.project.dirty = true; }, true, false, false, GLFW_KEY_N,
         [&] { return app->showUnsavedPrompt && app->pendingAction != nullptr; }},
        {"Alt+P asks to publish", [] {}, false, false, true, GLFW_KEY_P, [&] { return app->showPublishDialog; }},
        {"Ctrl+Z undoes", partSelected, true, false, false, GLFW_KEY_Z, [&] { return workspaceChildren() == before - 1; }},
        {"Ctrl+Shift+Z redoes",
         [&] {
             partSelected();
             app->editor.undo();
         },
         true, true, false, GLFW_KEY_Z, [&] { return workspaceChildren() == before; }},
        {"Ctrl+C copies", partSelected, true, false, false, GLFW_KEY_C, [&] { return app->editor.clipboard.size() == 1; }},
        {"Ctrl+X cuts", partSelected, true, false, false, GLFW_KEY_X,
         [&] { return app->editor.clipboard.size() == 1 && workspaceChildren() == before - 1; }},
        {"Ctrl+D duplicates", partSelected, true, false, false, GLFW_KEY_D, [&] { return workspaceChildren() == before + 1; }},
        {"Ctrl+G groups", partSelected, true, false, false, GLFW_KEY_G,
         [&] { return app->editor.primarySelection()->className() == "Model"; }},
        {"Delete deletes, with any modifier", partSelected, false, true, false, GLFW_KEY_DELETE,
         [&] { return workspaceChildren() == before - 1; }},
        {"Escape clears the selection", partSelected, false, false, false, GLFW_KEY_ESCAPE,
         [&] { return app->editor.selection().empty(); }},
        {"Escape leaves the terrain tool", [&] {
             partSelected();
             app->context.tool = EditTool::Terrain;
         },
         false, false, false, GLFW_KEY_ESCAPE,
         [&] { return app->context.tool == EditTool::Select && !app->editor.selection().empty(); }},
        {"Ctrl+2 moves", [] {}, true, false, false, GLFW_KEY_2, [&] { return app->context.tool == EditTool::Move; }},
        {"Ctrl+3 scales", [] {}, true, false, false, GLFW_KEY_3, [&] { return app->context.tool == EditTool::Scale; }},
        {"Ctrl+4 rotates", [] {}, true, false, false, GLFW_KEY_4, [&] { return app->context.tool == EditTool::Rotate; }},
        {"Ctrl+1 selects", [&] { app->context.tool = EditTool::Move; }, true, false, false, GLFW_KEY_1,
         [&] { return app->context.tool == EditTool::Select; }},
        {"F2 renames", partSelected, false, false, false, GLFW_KEY_F2, [&] { return !app->explorer.renameKey.empty(); }},
        {"Shift+F5 while idle logs nothing", [] {}, false, true, false, GLFW_KEY_F5, [] { return lastLine().empty(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app.emplace();
        app->newProject("Baseplate");
        app->gameManager.session.sessionToken = "t";
        discardFileDialogs();
        OutputLog::get().clear();
        row.setUp();
        ui.setModifiers(row.ctrl, row.shift, row.alt);
        ui.tapKey(row.key, draw);
        ui.setModifiers(false);
        EXPECT_TRUE(row.acted());
    }

    // Held, a chord acts once.
    app.emplace();
    app->newProject("Baseplate");
    app->gameManager.session.sessionToken = "t";
    addPart();
    ui.setModifiers(true);
    ui.setKey(GLFW_KEY_D, true);
    ui.frames(40, draw);
    ui.setKey(GLFW_KEY_D, false);
    ui.setModifiers(false);
    ui.frame(draw);
    EXPECT_EQ(app->editor.undoStack.size(), 2u);

    // In a text field the editing chords are the field's; Ctrl+N still acts.
    const std::size_t children = workspaceChildren();
    char text[32] = "";
    int focusFrames = 3;
    const Draw withField = [&] {
        ImGui::Begin("Field");
        if (focusFrames > 0) {
            --focusFrames;
            ImGui::SetWindowFocus();
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputText("##f", text, sizeof text);
        ImGui::End();
        draw();
    };
    ui.frames(5, withField);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ui.setModifiers(true);
    ui.tapKey(GLFW_KEY_D, withField);
    ui.tapKey(GLFW_KEY_N, withField);
    ui.setModifiers(false);
    EXPECT_EQ(workspaceChildren(), children);
    EXPECT_TRUE(app->showUnsavedPrompt);
}

TEST_F(MenusTest, NoChordActsWhileAMenuIsOpen) {
    struct Key {
        const char* what;
        int key;
        bool ctrl;
    };
    const Key keys[] = {{"Delete", GLFW_KEY_DELETE, false}, {"Ctrl+Z", GLFW_KEY_Z, true}, {"Ctrl+D", GLFW_KEY_D, true},
                        {"Ctrl+N", GLFW_KEY_N, true},       {"Escape", GLFW_KEY_ESCAPE, false}, {"F2", GLFW_KEY_F2, false},
                        {"Ctrl+2", GLFW_KEY_2, true}};
    for (const char* menu : {"File", "Edit"}) {
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(menu) + " menu, " + key.what);
            app.emplace();
            app->newProject("Baseplate");
            app->gameManager.session.sessionToken = "t";
            discardFileDialogs();
            const auto part = addPart();
            ASSERT_TRUE(part);
            const std::size_t children = workspaceChildren();
            const std::size_t undo = app->editor.undoStack.size();

            // The menu opened with the mouse, as the user opens it.
            ui.frame(draw);
            ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
            ASSERT_NE(bar, nullptr);
            std::vector<ImVec2> points;
            for (float x = bar->Rect().Min.x + 4; x < 700; x += 6) points.push_back(ImVec2(x, bar->Rect().GetCenter().y));
            const ImVec2 at = hoverItem(ui, draw, ImHashStr(menu, 0, ImHashStr("##menubar", 0, bar->ID)), points);
            ASSERT_GE(at.x, 0);
            ui.click(at, draw);
            ui.frame(draw);
            ASSERT_FALSE(GImGui->OpenPopupStack.empty());

            ui.setModifiers(key.ctrl);
            ui.tapKey(key.key, draw);
            ui.setModifiers(false);
            EXPECT_EQ(workspaceChildren(), children);
            EXPECT_EQ(app->editor.undoStack.size(), undo);
            ASSERT_EQ(app->editor.selection().size(), 1u);
            EXPECT_EQ(app->editor.selection()[0], part);
            EXPECT_FALSE(app->showUnsavedPrompt);
            EXPECT_TRUE(app->explorer.renameKey.empty());
            EXPECT_EQ(app->context.tool, EditTool::Select);

            // Once the menu is closed, the same key acts again.
            ui.click(ImVec2(1270, 790), draw);
            ui.frames(2, draw);
            ASSERT_TRUE(GImGui->OpenPopupStack.empty());
            if (key.key == GLFW_KEY_DELETE) {
                ui.tapKey(key.key, draw);
                EXPECT_EQ(workspaceChildren(), children - 1);
            }
        }
    }
}

TEST_F(MenusTest, EveryMenuLiesInsideTheWindowBelowTheBarAndInsertKeepsItsFileEntriesInSight) {
    // The main window's size, fonts and theme.
    ImGuiIO& io = ui.io();
    io.DisplaySize = ImVec2(1600, 900);
    io.Fonts->Clear();
    studio::ui::addStudioFonts(*io.Fonts, 1.0f, studio::ui::studioFontFolders());
    unsigned char* atlasPixels = nullptr;
    int atlasWidth = 0;
    int atlasHeight = 0;
    io.Fonts->GetTexDataAsRGBA32(&atlasPixels, &atlasWidth, &atlasHeight);
    studio::ui::applyTheme(true, 1.0f);
    ui.frames(2, draw);
    ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    ASSERT_NE(bar, nullptr);
    const float barBottom = bar->Rect().Max.y;
    std::vector<ImVec2> barPoints;
    for (float x = bar->Rect().Min.x + 4; x < 1000; x += 6) barPoints.push_back(ImVec2(x, bar->Rect().GetCenter().y));
    // Opens a menu of the bar; its window, or null.
    const auto open = [&](const char* menu) -> ImGuiWindow* {
        const ImVec2 at = hoverItem(ui, draw, ImHashStr(menu, 0, ImHashStr("##menubar", 0, bar->ID)), barPoints);
        if (at.x < 0) return nullptr;
        ui.click(at, draw);
        ui.frames(2, draw);
        return GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
    };
    // The points of a window's rectangle, top to bottom, at `inset` from its left edge.
    const auto column = [](const ImGuiWindow* window, float inset) {
        std::vector<ImVec2> points;
        for (float y = window->Rect().Min.y + 2; y < window->Rect().Max.y; y += 3) {
            points.push_back(ImVec2(window->Rect().Min.x + inset, y));
        }
        return points;
    };

    for (const char* menu : {"File", "Edit", "View", "Insert", "Model", "Test", "Publish", "Window", "Help"}) {
        ImGuiWindow* popup = open(menu);
        ASSERT_NE(popup, nullptr) << menu;
        const ImRect rect = popup->Rect();
        EXPECT_GE(rect.Min.y, barBottom) << menu;
        EXPECT_LE(rect.Max.y, 900.0f) << menu;
        EXPECT_GE(rect.Min.x, 0.0f) << menu;
        EXPECT_LE(rect.Max.x, 1600.0f) << menu;
        if (std::string(menu) == "Insert") {
            for (const char* entry : {"Model from File (.json)...", "Assets from Files..."}) {
                EXPECT_GE(hoverItem(ui, draw, popup->GetIDNoKeepAlive(gutter(entry).c_str()), column(popup, 40)).x, 0)
                    << entry;
            }
        }
        // A click on nothing closes every menu.
        ui.click(ImVec2(1590, 890), draw);
        ui.frame(draw);
        ASSERT_TRUE(GImGui->OpenPopupStack.empty()) << menu;
    }

    // A kind chosen in the Insert menu's own scrolling list inserts it and closes the menu, even
    // right after the "All classes" submenu below the list was open.
    ImGuiWindow* insert = open("Insert");
    ASSERT_NE(insert, nullptr);
    ASSERT_GE(hoverItem(ui, draw, insert->GetIDNoKeepAlive("All classes"), column(insert, 40)).x, 0);
    ui.frames(2, draw);
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 2);
    const ImGuiWindow* allClasses = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(allClasses, nullptr);
    EXPECT_GE(allClasses->Rect().Min.y, barBottom);
    EXPECT_LE(allClasses->Rect().Max.y, 900.0f);
    EXPECT_LE(allClasses->Rect().Max.x, 1600.0f);
    ImGuiWindow* kinds = nullptr;
    for (ImGuiWindow* window : GImGui->Windows) {
        const bool region = (window->Flags & ImGuiWindowFlags_ChildWindow) && !(window->Flags & ImGuiWindowFlags_Popup);
        if (window->ParentWindow == insert && region && window->Active) {
            kinds = window;
        }
    }
    ASSERT_NE(kinds, nullptr);
    const std::size_t before = workspaceChildren();
    const ImVec2 part = hoverItem(ui, draw, kinds->GetIDNoKeepAlive(gutter("Part").c_str()), column(kinds, 40));
    ASSERT_GE(part.x, 0);
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);  // the submenu closed as the mouse came back
    ui.click(part, draw);
    ui.frame(draw);
    EXPECT_EQ(workspaceChildren(), before + 1);
    EXPECT_TRUE(GImGui->OpenPopupStack.empty());
}

TEST_F(MenusTest, TheToolbarHeightFollowsTheLabelsAndItsButtonsAct) {
    ui.frame(draw);
    app->settings.showToolbarLabels = false;
    const float plain = app->toolbarHeight();
    app->settings.showToolbarLabels = true;
    const float labelled = app->toolbarHeight();
    EXPECT_GT(labelled, plain);
    ImVec2 position;
    ImVec2 size;
    ui.frame(draw);
    ASSERT_TRUE(ui.windowRect("##toolbar", position, size));
    EXPECT_EQ(size.y, labelled);

    // The terrain button toggles the tool; the second click returns to Select.
    ImGuiWindow* toolbar = ImGui::FindWindowByName("##toolbar");
    std::vector<ImVec2> points;
    for (float x = toolbar->Rect().Min.x + 2; x < toolbar->Rect().Max.x; x += 6) {
        points.push_back(ImVec2(x, toolbar->Rect().GetCenter().y));
    }
    const ImVec2 terrain = hoverItem(ui, draw, toolbar->GetIDNoKeepAlive("##terrain"), points);
    ASSERT_GE(terrain.x, 0);
    ui.click(terrain, draw);
    EXPECT_EQ(app->context.tool, EditTool::Terrain);
    ui.click(terrain, draw);
    EXPECT_EQ(app->context.tool, EditTool::Select);

    // Undo is disabled with no history: a click does nothing.
    const ImVec2 undo = hoverItem(ui, draw, toolbar->GetIDNoKeepAlive("##undo"), points);
    ASSERT_GE(undo.x, 0);
    EXPECT_TRUE(GImGui->HoveredIdDisabled);
    const ImVec2 save = hoverItem(ui, draw, toolbar->GetIDNoKeepAlive("##save"), points);
    ASSERT_GE(save.x, 0);
    ui.click(save, draw);
    EXPECT_TRUE(fileDialogsPending());
}

}  // namespace
}  // namespace studio::test

namespace studio::test {
namespace {

// A script whose name holds "##" or "###" is listed whole, with its error.
TEST_F(MenusTest, ValidationRowsShowNamesWithHashesWhole) {
    const std::vector<std::string> names = {"Door##2", "Gate###3", "a##b###c"};
    for (const std::string& name : names) {
        const auto script = app->editor.insertObject("Script", nullptr, std::nullopt, true);
        ASSERT_NE(script, nullptr);
        std::string error;
        ASSERT_TRUE(app->editor.setProperty(script, "Source", brivel::Value(std::string("local = = 1")), error)) << error;
        ASSERT_TRUE(app->editor.rename(script, name));
    }
    app->runValidation(true);
    const Draw panel = [&] {
        ImGui::SetNextWindowSize(ImVec2(1200, 400));
        app->drawValidation();
    };
    ui.frame(panel);
    const std::string shown = ui.loggedFrame(panel);
    for (const std::string& name : names) {
        const auto issue = std::find_if(app->validationReport.issues.begin(), app->validationReport.issues.end(),
                                        [&](const ValidationIssue& each) { return each.area.find(name) != std::string::npos; });
        ASSERT_NE(issue, app->validationReport.issues.end()) << name;
        EXPECT_FALSE(issue->message.empty());
        EXPECT_NE(shown.find(issue->area + ": " + issue->message), std::string::npos) << shown;
    }
}

TEST_F(MenusTest, ValidationLogsItsTotalsAndThePanelListsTheIssues) {
    // A baseplate passes; a script that does not parse is an error.
    app->runValidation(false);
    EXPECT_TRUE(app->validated);
    EXPECT_FALSE(app->showValidation);
    {
        OutputLog& log = OutputLog::get();
        std::lock_guard<std::mutex> lock(log.mutex);
        ASSERT_FALSE(log.entries.empty());
        const OutputEntry& line = log.entries.back();
        EXPECT_EQ(line.category, "Validate");
        EXPECT_EQ(line.text, std::to_string(app->validationReport.errors()) + " error(s), " +
                                 std::to_string(app->validationReport.warnings()) + " warning(s)");
        EXPECT_EQ(line.level, app->validationReport.errors() == 0 ? OutputLevel::Success : OutputLevel::Error);
    }
    const auto script = app->editor.insertObject("Script", nullptr, std::nullopt, true);
    ASSERT_NE(script, nullptr);
    std::string error;
    ASSERT_TRUE(app->editor.setProperty(script, "Source", brivel::Value(std::string("local = = 1")), error)) << error;
    app->runValidation(true);
    EXPECT_TRUE(app->showValidation);
    EXPECT_GE(app->validationReport.errors(), 1);
    {
        OutputLog& log = OutputLog::get();
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(log.entries.back().level, OutputLevel::Error);
    }
    // The panel draws one row per issue.
    ui.frames(2, [&] {
        ImGui::SetNextWindowSize(ImVec2(900, 300));
        app->drawValidation();
    });
    EXPECT_TRUE(ui.windowDrawn("Validation"));
}

}  // namespace
}  // namespace studio::test
