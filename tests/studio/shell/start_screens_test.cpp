// The recovery screen over the copies a crashed studio left, and the welcome screen's template
// cards, driven with the mouse in a headless Dear ImGui context.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Workspace.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/RecoveryScan.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/WaitingProcess.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;
using Draw = std::function<void()>;


// The id of a button labelled `label` under the integer id `index` in the window.
ImGuiID indexedButton(const char* windowName, int index, const char* label) {
    ImGuiWindow* window = ImGui::FindWindowByName(windowName);
    if (!window) return 0;
    return ImHashStr(label, 0, ImHashData(&index, sizeof index, window->ID));
}

std::vector<std::string> logLines() {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<std::string> lines;
    for (const OutputEntry& entry : log.entries) lines.push_back(entry.text);
    return lines;
}

bool logged(const std::string& text) {
    for (const std::string& line : logLines()) {
        if (line == text) return true;
    }
    return false;
}

class StartScreensTest : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        discardFileDialogs();
        OutputLog::get().clear();
    }
    void TearDown() override {
        discardFileDialogs();
        OutputLog::get().clear();
        TempDataFolder::TearDown();
    }

    // A studio that changed a new project, adding a part named `partName`, and then died: the crash
    // path's recovery copy is all that is left of it.
    void crashedStudioLeaves(const std::string& partName) {
        StudioApp crashed;
        crashed.newProject("Baseplate");
        const auto part = crashed.editor.insertObject("Part", nullptr, std::nullopt, true);
        ASSERT_NE(part, nullptr);
        part->setName(partName);
        crashed.emergencySave();
    }

    // The same left by a studio that was another process: written without this process's
    // recovery path, so nothing here counts it as its own. Returns the package's path.
    fs::path otherStudioLeaves(const std::string& partName) {
        StudioApp crashed;
        crashed.newProject("Baseplate");
        const auto part = crashed.editor.insertObject("Part", nullptr, std::nullopt, true);
        EXPECT_NE(part, nullptr);
        if (part) part->setName(partName);
        Project& project = crashed.editor.project;
        std::string bytes;
        std::string error;
        EXPECT_TRUE(ProjectIO::buildPackage(project, nullptr, bytes, error)) << error;
        const fs::path base = recoveryFolder() / project.meta.projectId;
        EXPECT_TRUE(writeFileAtomic(fs::path(base) += ".bvpk", bytes, error)) << error;
        const std::string sidecar = R"({"name": "Precious", "originalPath": "", "projectId": ")" +
                                    project.meta.projectId + R"(", "savedAt": "2026-01-01T00:00:00Z"})";
        EXPECT_TRUE(writeFileAtomic(fs::path(base) += ".json", sidecar, error)) << error;
        crashed.editor.project.dirty = false;
        return fs::path(base) += ".bvpk";
    }

    // Starts `app` on a new project with the one recovery copy found on offer, and restores it.
    void restoreTheOnlyCopy(ImGuiHarness& ui, StudioApp& app) {
        app.showWelcome = false;
        app.newProject("Baseplate");
        app.recoveryItems = scanRecoveryFolder(recoveryFolder());
        ASSERT_EQ(app.recoveryItems.size(), 1u);
        app.recoveryOffered = true;
        const Draw draw = [&] { app.drawModals(); };
        ui.frames(2, draw);
        ASSERT_TRUE(ui.clickItem(ImGui::FindWindowByName(kRecovery), indexedButton(kRecovery, 0, "Restore"), draw, 6));
    }

    static const char* const kRecovery;
    static const char* const kWelcome;
};

const char* const StartScreensTest::kRecovery = "Recover unsaved work";
const char* const StartScreensTest::kWelcome = "Welcome to Brivel Studio";

TEST_F(StartScreensTest, RestoringACopyBringsBackItsSceneAndLeavesTheOtherCopyOnDisk) {
    crashedStudioLeaves("FromFirst");
    crashedStudioLeaves("FromSecond");

    ImGuiHarness ui;
    StudioApp app;
    app.showWelcome = false;
    app.newProject("Baseplate");
    app.recoveryItems = scanRecoveryFolder(recoveryFolder());
    ASSERT_EQ(app.recoveryItems.size(), 2u);
    app.recoveryOffered = true;
    const std::vector<RecoveryItem> items = app.recoveryItems;
    const Draw draw = [&] { app.drawModals(); };
    ui.frames(2, draw);
    ASSERT_TRUE(ui.windowDrawn(kRecovery));
    EXPECT_FALSE(app.recoveryOffered);

    ASSERT_TRUE(ui.clickItem(ImGui::FindWindowByName(kRecovery), indexedButton(kRecovery, 0, "Restore"), draw, 6));
    ui.frame(draw);
    EXPECT_FALSE(ui.windowDrawn(kRecovery));
    EXPECT_TRUE(app.recoveryItems.empty());
    // The first copy's scene, unsaved and without a file of its own.
    const brivel::Instance* workspace = app.editor.project.dataModel->workspace();
    const bool first = workspace->findFirstChild("FromFirst") != nullptr;
    const bool second = workspace->findFirstChild("FromSecond") != nullptr;
    EXPECT_NE(first, second);
    EXPECT_TRUE(app.editor.project.dirty);
    EXPECT_TRUE(app.editor.project.path.empty());
    EXPECT_TRUE(logged("Restored \"" + items[0].name + "\" from its recovery copy. Save it to keep the changes."));
    // Both copies are still on disk: the restored one until it is saved, the other for next time.
    EXPECT_TRUE(fs::exists(items[0].packagePath));
    EXPECT_TRUE(fs::exists(items[1].packagePath));
    // The welcome screen waits for the recovery screen's decision, not beside it.
    ui.frames(2, draw);
    EXPECT_FALSE(ui.windowDrawn(kWelcome));
}

TEST_F(StartScreensTest, ARestoredCopyGoesWhenItsProjectIsSavedReplacedOrLeft) {
    const std::vector<std::string> endings = {"saved", "replaced", "left unsaved"};
    for (const std::string& ending : endings) {
        SCOPED_TRACE(ending);
        const fs::path copy = otherStudioLeaves("Treasure");
        ImGuiHarness ui;
        StudioApp app;
        ASSERT_NO_FATAL_FAILURE(restoreTheOnlyCopy(ui, app));
        ASSERT_NE(app.editor.project.dataModel->workspace()->findFirstChild("Treasure"), nullptr);
        ASSERT_TRUE(fs::exists(copy));
        if (ending == "saved") {
            EXPECT_TRUE(app.saveTo(folder / "Precious.bvpk"));
            EXPECT_FALSE(app.editor.project.dirty);
        } else if (ending == "replaced") {
            app.newProject("Baseplate");
        } else {
            EXPECT_EQ(app.finish(), 0);
        }
        EXPECT_TRUE(fs::is_empty(recoveryFolder())) << ending;
        // Nothing is offered at the next start.
        EXPECT_TRUE(scanRecoveryFolder(recoveryFolder()).empty());
    }
}

// A copy that holds what changed names the project's unchanged asset in its saved package: the
// screen says what it takes from there, or, when that package is gone, that the copy is not whole
// and which file cannot be recovered; restored, the project has the asset, or the Output panel says
// plainly that it lacks it.
TEST_F(StartScreensTest, ACopyTakingFilesFromItsSavedPackageSaysSoAndWhetherItIsWhole) {
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "the saved package gone" : "the saved package there");
        OutputLog::get().clear();
        std::error_code ignored;
        fs::remove_all(recoveryFolder(), ignored);
        // No backup of an earlier row's save holds the asset either.
        fs::remove_all(folder / "games", ignored);
        const fs::path game = folder / "games" / "Game.bvpk";
        fs::create_directories(game.parent_path());
        const std::string asset(40000, 'a');
        {
            StudioApp first;
            first.newProject("Baseplate");
            (*first.editor.project.files)["data/asset.bin"] = asset;
            first.editor.project.filesChanged({"data/asset.bin"});
            ASSERT_TRUE(first.saveTo(game));
            const auto part = first.editor.insertObject("Part", nullptr, std::nullopt, true);
            ASSERT_NE(part, nullptr);
            part->setName("Unsaved");
            ASSERT_TRUE(first.emergencySave());
        }
        if (gone) fs::remove(game);
        ImGuiHarness ui;
        StudioApp app;
        app.showWelcome = false;
        app.newProject("Baseplate");
        app.recoveryItems = scanRecoveryFolder(recoveryFolder());
        ASSERT_EQ(app.recoveryItems.size(), 1u);
        const std::string name = app.recoveryItems[0].name;
        app.recoveryOffered = true;
        const Draw draw = [&] { app.drawModals(); };
        ui.frames(2, draw);
        const std::string shown = ui.loggedFrame(draw);
        const std::string notWhole = game.string() + " is gone; 1 of the 1 file the copy takes from it cannot be "
                                                      "recovered: data/asset.bin";
        if (gone) {
            EXPECT_NE(shown.find("Not whole: " + notWhole), std::string::npos) << shown;
        } else {
            EXPECT_NE(shown.find("with 1 unchanged file (39.1 KB) from " + game.string()), std::string::npos) << shown;
            EXPECT_EQ(shown.find("Not whole"), std::string::npos) << shown;
        }
        ASSERT_TRUE(ui.clickItem(ImGui::FindWindowByName(kRecovery), indexedButton(kRecovery, 0, "Restore"), draw, 6));
        const Project& restored = app.editor.project;
        EXPECT_NE(restored.dataModel->workspace()->findFirstChild("Unsaved"), nullptr);
        const auto file = restored.files->find("data/asset.bin");
        EXPECT_EQ(file == restored.files->end(), gone);
        if (!gone) {
            EXPECT_EQ(file->second, asset);
        }
        EXPECT_EQ(logged("The recovery copy of \"" + name + "\" is not whole: " + notWhole + "."), gone);
        // Saved, it is a whole package of its own.
        ASSERT_TRUE(app.saveTo(folder / "games" / "Restored.bvpk"));
        Project saved;
        OpenReport report;
        std::string error;
        ASSERT_TRUE(ProjectIO::openFile(folder / "games" / "Restored.bvpk", saved, report, error)) << error;
        EXPECT_EQ(saved.files->contains("data/asset.bin"), !gone);
    }
}

TEST_F(StartScreensTest, ARestoredCopyOfAFileWhoseNameIsNotUtf8SavesToThatSameFile) {
    // "caf\xE9.bvpk": a Latin-1 name, which is no UTF-8.
    const fs::path games = folder / "games";
    const fs::path original = games / "caf\xE9.bvpk";
    {
        StudioApp first;
        first.newProject("Baseplate");
        ASSERT_TRUE(first.saveTo(original));
        first.openProject(original);
        ASSERT_EQ(first.editor.project.path, original);
        const auto part = first.editor.insertObject("Part", nullptr, std::nullopt, true);
        ASSERT_NE(part, nullptr);
        part->setName("Unsaved");
        // What the end on a signal writes.
        ASSERT_TRUE(first.emergencySave());
    }
    ImGuiHarness ui;
    StudioApp app;
    ASSERT_NO_FATAL_FAILURE(restoreTheOnlyCopy(ui, app));
    EXPECT_EQ(app.editor.project.path.native(), original.native());
    // Saving writes the file it came from, and no other.
    EXPECT_TRUE(app.save());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(games)) names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".backups", "caf\xE9.bvpk"}));
    Project saved;
    OpenReport report;
    std::string error;
    ASSERT_TRUE(ProjectIO::openFile(original, saved, report, error)) << error;
    EXPECT_NE(saved.dataModel->workspace()->findFirstChild("Unsaved"), nullptr);
    EXPECT_TRUE(fs::is_empty(recoveryFolder()));
}

TEST_F(StartScreensTest, DiscardingTheOnlyCopyDeletesItsFilesAndClosesTheScreen) {
    crashedStudioLeaves("Gone");
    ImGuiHarness ui;
    StudioApp app;
    app.showWelcome = false;
    app.recoveryItems = scanRecoveryFolder(recoveryFolder());
    ASSERT_EQ(app.recoveryItems.size(), 1u);
    const fs::path package = app.recoveryItems[0].packagePath;
    fs::path sidecar = package;
    sidecar.replace_extension(".json");
    ASSERT_TRUE(fs::exists(sidecar));
    app.recoveryOffered = true;
    const Draw draw = [&] { app.drawModals(); };
    ui.frames(2, draw);
    ASSERT_TRUE(ui.clickItem(ImGui::FindWindowByName(kRecovery), indexedButton(kRecovery, 0, "Discard"), draw, 6));
    EXPECT_TRUE(app.recoveryItems.empty());
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(sidecar));
    ui.frame(draw);
    EXPECT_FALSE(ui.windowDrawn(kRecovery));
}

TEST_F(StartScreensTest, DiscardKeepsACopyThatAnotherRunningStudioRestoredSinceItWasOfferedAndSaysSo) {
    crashedStudioLeaves("Taken");
    ImGuiHarness ui;
    StudioApp app;
    app.showWelcome = false;
    app.recoveryItems = scanRecoveryFolder(recoveryFolder(), false);
    ASSERT_EQ(app.recoveryItems.size(), 1u);
    const RecoveryItem item = app.recoveryItems[0];
    fs::path sidecar = item.packagePath;
    sidecar.replace_extension(".json");
    app.recoveryOffered = true;
    const Draw draw = [&] { app.drawModals(); };
    ui.frames(2, draw);
    ASSERT_TRUE(ui.windowDrawn(kRecovery));
    // Another studio, started beside this one, restores the same copy.
    EndsWithTheTest other{forkWaiting([&item] {
        Project restored;
        OpenReport report;
        std::string error;
        if (!ProjectIO::openFile(item.packagePath, restored, report, error)) return false;
        restored.meta.projectId = item.projectId;
        ProjectIO::adoptRecovery(restored, item.packagePath);
        return true;
    })};
    ASSERT_GT(other.pid, 0);

    ASSERT_TRUE(ui.clickItem(ImGui::FindWindowByName(kRecovery), indexedButton(kRecovery, 0, "Discard"), draw, 6));
    EXPECT_TRUE(fs::exists(item.packagePath));
    EXPECT_TRUE(fs::exists(sidecar));
    EXPECT_TRUE(logged("The recovery copy of \"" + item.name + "\" is kept: another running studio holds it."));
    // That studio's now: no longer offered here.
    EXPECT_TRUE(app.recoveryItems.empty());
    ui.frame(draw);
    EXPECT_FALSE(ui.windowDrawn(kRecovery));
    // Once that studio has ended too, the copy is offered again.
    other.end();
    EXPECT_EQ(scanRecoveryFolder(recoveryFolder(), false).size(), 1u);
}

TEST_F(StartScreensTest, DiscardKeepsACopyWhoseLockFailsAndListsItStill) {
    crashedStudioLeaves("Unknown");
    ImGuiHarness ui;
    StudioApp app;
    app.showWelcome = false;
    app.recoveryItems = scanRecoveryFolder(recoveryFolder(), false);
    ASSERT_EQ(app.recoveryItems.size(), 1u);
    const RecoveryItem item = app.recoveryItems[0];
    fs::path sidecar = item.packagePath;
    sidecar.replace_extension(".json");
    app.recoveryOffered = true;
    const Draw draw = [&] { app.drawModals(); };
    ui.frames(2, draw);
    // The locks of the copy's files fail as a network file system's can.
    setFileStepHook([&item](FileStep step, const fs::path& path) {
        return step == FileStep::Locking && path.stem() == item.packagePath.stem() ? ENOLCK : 0;
    });
    const bool clicked =
        ui.clickItem(ImGui::FindWindowByName(kRecovery), indexedButton(kRecovery, 0, "Discard"), draw, 6);
    setFileStepHook({});
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(fs::exists(item.packagePath));
    EXPECT_TRUE(fs::exists(sidecar));
    EXPECT_TRUE(logged("The recovery copy of \"" + item.name +
                       "\" is kept: whether another running studio holds it cannot be told (" + fileErrorText(ENOLCK) +
                       ")."));
    // Still offered, to be restored or discarded once its lock answers.
    ASSERT_EQ(app.recoveryItems.size(), 1u);
    ui.frame(draw);
    ASSERT_TRUE(ui.windowDrawn(kRecovery));
    ASSERT_TRUE(ui.clickItem(ImGui::FindWindowByName(kRecovery), indexedButton(kRecovery, 0, "Discard"), draw, 6));
    EXPECT_TRUE(app.recoveryItems.empty());
    EXPECT_FALSE(fs::exists(item.packagePath));
    EXPECT_FALSE(fs::exists(sidecar));
}

TEST_F(StartScreensTest, ATemplateCardStartsAProjectAsksAboutUnsavedWorkAndEscapeKeepsTheOpenOne) {
    ImGuiHarness ui;
    StudioApp app;
    app.newProject("Baseplate");
    app.gameManager.session.sessionToken = "t";
    const Draw draw = [&] { app.drawModals(); };
    ui.frames(2, draw);
    ASSERT_TRUE(ui.windowDrawn(kWelcome));
    EXPECT_FALSE(app.showWelcome);

    // Escape closes it and leaves the project as it is.
    OutputLog::get().clear();
    ui.tapKey(GLFW_KEY_ESCAPE, draw);
    ui.frame(draw);
    EXPECT_FALSE(ui.windowDrawn(kWelcome));
    EXPECT_TRUE(logLines().empty());

    // Over a clean project a card acts at once.
    ui.frames(2, draw);
    app.showWelcome = true;
    ui.frames(2, draw);
    ImGuiWindow* welcome = ImGui::FindWindowByName(kWelcome);
    ASSERT_NE(welcome, nullptr);
    const ImGuiID card = ImHashStr("##tpl", 0, ImHashStr("Flat Terrain", 0, welcome->ID));
    ASSERT_TRUE(ui.clickItem(ImGui::FindWindowByName(kWelcome), card, draw, 10));
    ui.frame(draw);
    EXPECT_TRUE(logged("New project from template \"Flat Terrain\""));
    EXPECT_FALSE(app.showUnsavedPrompt);
    EXPECT_FALSE(ui.windowDrawn(kWelcome));

    // Reopened over a changed project, a card asks about the unsaved changes first.
    OutputLog::get().clear();
    app.editor.project.dirty = true;
    const auto dataModel = app.editor.project.dataModel;
    app.showWelcome = true;
    ui.frames(2, draw);
    ASSERT_TRUE(ui.windowDrawn(kWelcome));
    ASSERT_TRUE(ui.clickItem(ImGui::FindWindowByName(kWelcome), card, draw, 10));
    ui.frames(2, draw);
    EXPECT_FALSE(logged("New project from template \"Flat Terrain\""));
    EXPECT_EQ(app.editor.project.dataModel, dataModel);
    EXPECT_TRUE(app.editor.project.dirty);
    EXPECT_FALSE(ui.windowDrawn(kWelcome));
    EXPECT_TRUE(ui.windowDrawn("Unsaved changes"));
}

}  // namespace
}  // namespace studio::test
