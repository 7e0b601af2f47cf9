// Every way to replace a project with unsaved changes asks first: the welcome screen, the menus,
// a dropped file and a downloaded game source, each driven as the user drives it, leave the data
// model, its history and its recovery copy as they were and show the "Unsaved changes" question.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/projects/ProjectIO.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/ShellTestFolder.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;
using Draw = std::function<void()>;

constexpr const char* kWelcome = "Welcome to Brivel Studio";


// Opens the main menu `menu` and chooses the entries along `path`, each in the popup the one
// before opened.
bool chooseMenu(ImGuiHarness& ui, const Draw& draw, const char* menu, const std::vector<std::string>& path) {
    ui.frame(draw);
    ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    if (!bar) return false;
    if (!ui.clickItem(bar, ImHashStr(menu, 0, ImHashStr("##menubar", 0, bar->ID)), draw, 4)) return false;
    for (const std::string& entry : path) {
        ui.frame(draw);
        if (GImGui->OpenPopupStack.empty()) return false;
        ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
        if (!popup || !ui.clickItem(popup, popup->GetIDNoKeepAlive(entry.c_str()), draw, 3)) return false;
    }
    ui.frame(draw);
    return true;
}

// The label an icon-and-text button pads its text to, as the icon widgets pad it.
std::string iconButtonLabel(const char* label) {
    const float room = ImGui::GetStyle().ItemInnerSpacing.x + ImGui::GetTextLineHeight();
    const float blank = std::max(ImGui::CalcTextSize(" ").x, 1.0f);
    return std::string(static_cast<std::size_t>(std::ceil(room / blank)), ' ') + label;
}

class ReplaceProjectTest : public ShellTestFolder {
protected:
    void SetUp() override {
        ShellTestFolder::SetUp();
        saved = folder / "Saved.bvpk";
        StudioApp maker;
        maker.newProject("Baseplate");
        std::string error;
        ASSERT_TRUE(ProjectIO::save(maker.editor.project, saved, maker.editor.signingKey, 0, error)) << error;
    }
    fs::path saved;
};

TEST_F(ReplaceProjectTest, EveryWayToReplaceAChangedProjectAsksFirstAndChangesNothing) {
    struct Row {
        const char* what;
        bool welcome;                               // drawn over the welcome screen
        std::function<bool(ImGuiHarness&, StudioApp&, const Draw&)> act;  // false: the control was not found
    };
    const auto welcomeWindow = [] { return ImGui::FindWindowByName(kWelcome); };
    const std::vector<Row> rows = {
        {"welcome card", true,
         [&](ImGuiHarness& ui, StudioApp&, const Draw& draw) {
             ImGuiWindow* welcome = welcomeWindow();
             if (!welcome) return false;
             return ui.clickItem(welcome, ImHashStr("##tpl", 0, ImHashStr("Flat Terrain", 0, welcome->ID)), draw, 8);
         }},
        {"welcome recent row", true,
         [&](ImGuiHarness& ui, StudioApp&, const Draw& draw) {
             ImGuiWindow* welcome = welcomeWindow();
             if (!welcome) return false;
             char name[256];
             ImFormatString(name, sizeof name, "%s/%s_%08X", welcome->Name, "recent",
                            welcome->GetIDNoKeepAlive("recent"));
             ImGuiWindow* recent = ImGui::FindWindowByName(name);
             if (!recent) return false;
             return ui.clickItem(recent, ImHashStr("##recent", 0, ImHashStr(saved.c_str(), 0, recent->ID)), draw, 4);
         }},
        {"welcome Open project...", true,
         [&](ImGuiHarness& ui, StudioApp&, const Draw& draw) {
             std::string label;
             ui.frame([&] {
                 draw();
                 label = iconButtonLabel("Open project...");
             });
             ImGuiWindow* welcome = welcomeWindow();
             return welcome && ui.clickItem(welcome, welcome->GetIDNoKeepAlive(label.c_str()), draw, 4);
         }},
        {"File > New", false,
         [](ImGuiHarness& ui, StudioApp&, const Draw& draw) {
             return chooseMenu(ui, draw, "File", {"###New", "Flat Terrain"});
         }},
        {"File > Recent Projects", false,
         [&](ImGuiHarness& ui, StudioApp&, const Draw& draw) {
             return chooseMenu(ui, draw, "File", {"###Recent Projects", "###recent0"});
         }},
        {"File > Close Project", false,
         [](ImGuiHarness& ui, StudioApp&, const Draw& draw) {
             return chooseMenu(ui, draw, "File", {ui::gutterLabel("Close Project")});
         }},
        {"a dropped package", false,
         [&](ImGuiHarness&, StudioApp& app, const Draw&) {
             app.dropFiles({saved.string()});
             return true;
         }},
        {"a downloaded game source", false,
         [&](ImGuiHarness&, StudioApp& app, const Draw&) {
             Project source;
             std::string error;
             if (!ProjectIO::createFromTemplate("Baseplate", source, error)) return false;
             PackageFiles files;
             std::vector<std::string> warnings;
             if (!ProjectIO::assembleFiles(source, files, warnings, error)) return false;
             StudioGame game;
             game.id = 5;
             game.name = "Downloaded";
             app.gameManager.onOpenSource(std::move(files), game, 3);
             return true;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ImGuiHarness ui;
        StudioApp app;
        app.gameManager.session.sessionToken = "t";
        app.gameManager.session.displayName = "Ada";
        app.settings.recentProjects = {saved.string()};
        app.newProject("Baseplate");
        app.showWelcome = false;
        // Unsaved work with its history and the recovery copy its autosave wrote.
        ASSERT_NE(app.editor.insertObject("Part", nullptr, std::nullopt, true), nullptr);
        app.lastAutosaveTime = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() -
                               app.settings.autosaveIntervalSec - 1;
        app.autosave();
        const fs::path copy = ProjectIO::recoveryCopyPath(app.editor.project);
        ASSERT_TRUE(fs::exists(copy));
        const auto dataModel = app.editor.project.dataModel;
        const std::size_t undoSteps = app.editor.undoStack.size();
        ASSERT_GT(undoSteps, 0u);

        const Draw draw = [&app] {
            app.drawMenuBar();
            app.drawModals();
        };
        app.showWelcome = row.welcome;
        ui.frames(2, draw);
        if (row.welcome) {
            ASSERT_TRUE(ui.windowDrawn(kWelcome));
        }
        ASSERT_TRUE(row.act(ui, app, draw));
        ui.frames(3, draw);

        EXPECT_TRUE(ui.windowDrawn("Unsaved changes"));
        EXPECT_TRUE(app.pendingAction != nullptr);
        EXPECT_EQ(app.editor.project.dataModel, dataModel);
        EXPECT_TRUE(app.editor.project.dirty);
        EXPECT_EQ(app.editor.undoStack.size(), undoSteps);
        EXPECT_TRUE(app.editor.project.path.empty());
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_FALSE(fileDialogsPending());
    }
}

}  // namespace
}  // namespace studio::test
