// The shell's modals against what could close them or act behind them: panel focus, a play test,
// the checks, a sign-in link nobody asked for, and keys pressed while a modal shows. The whole
// shell is drawn each frame (menus, layout, panels, modals, file dialogs, shortcuts) in a headless
// Dear ImGui context of the main window's size, signed in against the fake studio web API.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>
#include <unistd.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Workspace.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/ShellTestFolder.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"
#include "support/studio_api/FakeStudioApi.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;
using Draw = std::function<void()>;

constexpr std::int64_t kUser = 7;
constexpr const char* kWelcome = "Welcome to Brivel Studio";

// The top modal as the last frame left the popups, or empty.
std::string topModal() {
    const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    return modal ? modal->Name : std::string();
}

// The names of the workspace's children, in order.
std::vector<std::string> workspaceNames(const StudioApp& app) {
    std::vector<std::string> names;
    for (const auto& child : app.editor.project.dataModel->workspace()->children()) names.push_back(child->Name);
    return names;
}

class ShellModals : public ShellTestFolder {
protected:
    void SetUp() override {
        ShellTestFolder::SetUp();
        platform.addAccount(kUser, "Ada");
    }
    void TearDown() override {
        closeStudio();
        ShellTestFolder::TearDown();
    }

    // A studio at its first start (no layout.ini) in a fresh 1600 x 900 interface, signed in; its
    // first frames are not drawn yet.
    void startStudio() {
        closeStudio();
        ImGuiHarness::Options options;
        options.width = 1600;
        options.height = 900;
        ui.emplace(options);
        app.emplace();
        app->settings.apiBase = platform.baseUrl();
        app->gameManager.settings = &app->settings;
        app->playRuntime.programFolder = BRIVEL_PROGRAM_DIR;
        app->newProject("Baseplate");
        app->gameManager.session.sessionToken = platform.issueSession(kUser);
        app->gameManager.session.userId = kUser;
        app->gameManager.session.displayName = "Ada";
        app->needDefaultLayout = true;
    }
    void closeStudio() {
        if (app) app->stopPlay();
        app.reset();
        ui.reset();
    }

    // Step 8 of a signed-in frame.
    const Draw draw = [this] {
        app->drawShell();
        app->gameManager.drawLinkQuestion();
    };
    void frames(int count) { ui->frames(count, draw); }

    FakeStudioApi platform;
    std::optional<ImGuiHarness> ui;
    std::optional<StudioApp> app;
};

TEST_F(ShellModals, TheFirstStartShowsTheWelcomeScreenAndFocusesTheViewportAfterIt) {
    startStudio();
    // The default layout's focus call comes in the frame after the layout is built.
    frames(6);
    EXPECT_EQ(topModal(), kWelcome);
    EXPECT_TRUE(ui->windowDrawn(kWelcome));

    // Closed, the waiting focus request is served.
    ui->tapKey(GLFW_KEY_ESCAPE, draw);
    frames(3);
    EXPECT_EQ(topModal(), "");
    EXPECT_EQ(ui->focusedWindow(), "Viewport");
}

// The first check opens the Validation panel in front of the Output panel, with the focus; so
// does every later one after another tab was brought forward.
TEST_F(ShellModals, EveryCheckBringsTheValidationPanelForward) {
    startStudio();
    app->showWelcome = false;
    frames(6);
    ASSERT_FALSE(app->showValidation);
    ASSERT_EQ(app->layout.frontTab(ui::DockRegion::Bottom), "Output");
    for (int check = 1; check <= 2; ++check) {
        SCOPED_TRACE(check);
        app->runValidation(true);
        frames(3);
        EXPECT_EQ(app->layout.frontTab(ui::DockRegion::Bottom), "Validation");
        EXPECT_TRUE(ui->windowDrawn("Validation"));
        EXPECT_EQ(ui->focusedWindow(), "Validation");
        app->layout.focusPanel("Output");
        frames(3);
        ASSERT_EQ(app->layout.frontTab(ui::DockRegion::Bottom), "Output");
    }
}

TEST_F(ShellModals, NoFocusRequestPlayTestCheckOrUnexpectedLinkClosesAnOpenModal) {
    struct Modal {
        const char* name;
        std::function<void(StudioApp&)> request;
    };
    const fs::path copy = folder / "copy.bvpk";
    const Modal modals[] = {
        {kWelcome, [](StudioApp&) {}},
        {"Recover unsaved work",
         [&](StudioApp& studio) {
             studio.showWelcome = false;
             RecoveryItem item;
             item.name = "Arena";
             item.packagePath = copy;
             studio.recoveryItems = {item};
             studio.recoveryOffered = true;
         }},
        {"Unsaved changes",
         [](StudioApp& studio) {
             studio.showWelcome = false;
             studio.editor.project.dirty = true;
             studio.requestAction([] {});
         }},
        {"Publish to Brivel",
         [](StudioApp& studio) {
             studio.showWelcome = false;
             studio.showPublishDialog = true;
         }},
        {"Settings",
         [](StudioApp& studio) {
             studio.showWelcome = false;
             studio.showSettingsDialog = true;
         }},
    };
    struct Action {
        const char* what;
        std::function<void(StudioApp&)> act;
    };
    const Action actions[] = {
        {"a panel's focus request", [](StudioApp& studio) { studio.layout.focusPanel("Terrain Editor"); }},
        {"Play", [](StudioApp& studio) { studio.play(); }},
        {"the checks", [](StudioApp& studio) { studio.runValidation(true); }},
        {"an unexpected sign-in link",
         [](StudioApp& studio) { studio.handleProtocolUrl("brivel-studio://signin?token=unasked"); }},
    };
    for (const Modal& modal : modals) {
        for (const Action& action : actions) {
            startStudio();
            // The Validation panel is a tab behind Output, as after an earlier check.
            app->showValidation = true;
            modal.request(*app);
            frames(4);
            ASSERT_EQ(topModal(), modal.name) << action.what;
            action.act(*app);
            frames(1);
            EXPECT_EQ(topModal(), modal.name) << modal.name << " after " << action.what;
            frames(2);
            EXPECT_EQ(topModal(), modal.name) << modal.name << " after " << action.what;
            EXPECT_TRUE(ui->windowDrawn(modal.name)) << modal.name << " after " << action.what;
            if (modal.name == std::string("Unsaved changes")) {
                EXPECT_TRUE(app->pendingAction) << action.what;
            }
        }
    }
    // The link's question waits its turn, and comes once the modal is gone.
    startStudio();
    app->showSettingsDialog = true;
    app->showWelcome = false;
    frames(3);
    app->handleProtocolUrl("brivel-studio://signin?token=unasked");
    frames(2);
    EXPECT_EQ(topModal(), "Settings");
    EXPECT_FALSE(app->gameManager.linkToConfirm.empty());
    ImGui::ClosePopupToLevel(0, false);
    frames(2);
    EXPECT_EQ(topModal(), "Sign in with this link?##signinlink");
}

TEST_F(ShellModals, KeysPressedInAFileDialogLeaveTheSceneAndTheHistoryAlone) {
    // The open dialog starts in the current folder: one with two projects in it.
    const fs::path projects = folder / "projects";
    fs::create_directories(projects);
    std::string error;
    ASSERT_TRUE(writeFileAtomic(projects / "Castle.bvpk", "x", error)) << error;
    ASSERT_TRUE(writeFileAtomic(projects / "Keep.bvpk", "x", error)) << error;
    const fs::path before = fs::current_path();
    fs::current_path(projects);

    struct Key {
        const char* what;
        int key;
        bool ctrl;
    };
    const Key keys[] = {{"Delete", GLFW_KEY_DELETE, false}, {"Escape", GLFW_KEY_ESCAPE, false},
                        {"Ctrl+Z", GLFW_KEY_Z, true},       {"F2", GLFW_KEY_F2, false},
                        {"F", GLFW_KEY_F, false},           {"F5", GLFW_KEY_F5, false}};
    for (const Key& key : keys) {
        startStudio();
        app->showWelcome = false;
        frames(3);
        // One step of history, saved; then the Baseplate selected alone.
        ASSERT_TRUE(app->editor.insertObject("Part", nullptr, std::nullopt, true));
        app->editor.project.dirty = false;
        const auto baseplate = app->editor.project.dataModel->workspace()->findFirstChild("Baseplate");
        ASSERT_TRUE(baseplate);
        app->editor.setSelection({baseplate});
        const std::vector<std::string> names = workspaceNames(*app);
        const std::size_t undo = app->editor.undoStack.size();
        const auto camera = app->viewport.camera.position;

        ui->setModifiers(true);
        ui->tapKey(GLFW_KEY_O, draw);
        ui->setModifiers(false);
        frames(3);
        ASSERT_NE(topModal().find("Open Brivel project"), std::string::npos) << topModal();
        // A click in its list takes the keyboard from the file name field.
        const ImGuiWindow* list = nullptr;
        for (const ImGuiWindow* window : GImGui->Windows) {
            if ((window->Flags & ImGuiWindowFlags_ChildWindow) && window->Active &&
                std::strstr(window->Name, "##entries") != nullptr) {
                list = window;
            }
        }
        ASSERT_NE(list, nullptr);
        ui->click(ImVec2(list->Rect().Min.x + 60, list->Rect().Min.y + 2.5f * ImGui::GetFontSize()), draw);
        ASSERT_FALSE(ui->io().WantTextInput);

        ui->setModifiers(key.ctrl);
        ui->tapKey(key.key, draw);
        ui->setModifiers(false);
        frames(2);
        EXPECT_EQ(workspaceNames(*app), names) << key.what;
        EXPECT_EQ(app->editor.undoStack.size(), undo) << key.what;
        EXPECT_TRUE(app->editor.redoStack.empty()) << key.what;
        EXPECT_FALSE(app->editor.project.dirty) << key.what;
        EXPECT_TRUE(app->editor.selection().size() == 1 && app->editor.selection()[0] == baseplate) << key.what;
        EXPECT_EQ(app->viewport.camera.position, camera) << key.what;
        EXPECT_TRUE(app->explorer.renameKey.empty()) << key.what;
        EXPECT_EQ(app->playRuntime.state, PlayState::Idle) << key.what;
    }
    fs::current_path(before);
}

TEST_F(ShellModals, TheEscapeThatClosesTheWelcomeScreenKeepsTheSelection) {
    startStudio();
    frames(3);
    ASSERT_EQ(topModal(), kWelcome);
    const auto baseplate = app->editor.project.dataModel->workspace()->findFirstChild("Baseplate");
    ASSERT_TRUE(baseplate);
    app->editor.setSelection({baseplate});
    ui->tapKey(GLFW_KEY_ESCAPE, draw);
    frames(2);
    EXPECT_EQ(topModal(), "");
    ASSERT_EQ(app->editor.selection().size(), 1u);
    EXPECT_EQ(app->editor.selection()[0], baseplate);
    // With the screen gone, Escape clears the selection again.
    ui->tapKey(GLFW_KEY_ESCAPE, draw);
    EXPECT_TRUE(app->editor.selection().empty());
}

}  // namespace
}  // namespace studio::test
