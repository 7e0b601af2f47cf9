// The project file actions of the application, without its window: new, open, save, save as and
// autosave on real files in the test's own data folder, with the file dialogs answered from the
// environment as automation answers them.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Log.h"
#include "core/Workspace.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/EditCameraRecord.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/OutputLines.h"
#include "studio/shell/ShellTestFolder.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;

std::string lastLine() {
    const std::vector<std::string> lines = outputLines();
    return lines.empty() ? std::string() : lines.back();
}

// Clicks the button labelled `label` of the window: the mouse goes over the window until Dear
// ImGui reports the button hovered. False when it never is.
bool clickButton(ImGuiHarness& ui, const char* window, const char* label, const std::function<void()>& draw) {
    ImGuiWindow* found = ImGui::FindWindowByName(window);
    if (!found) return false;
    const ImGuiID id = found->GetIDNoKeepAlive(label);
    const ImRect rect = found->Rect();
    for (float y = rect.Max.y - 2; y > rect.Min.y; y -= 5) {
        for (float x = rect.Min.x + 2; x < rect.Max.x; x += 9) {
            ui.moveMouse(ImVec2(x, y));
            ui.frame(draw);
            if (GImGui->HoveredId == id) {
                ui.click(ImVec2(x, y), draw);
                return true;
            }
        }
    }
    return false;
}

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class ProjectActions : public ShellTestFolder {
protected:
    void SetUp() override {
        ShellTestFolder::SetUp();
        app.emplace();
        app->showWelcome = false;  // the start-up welcome screen would hold the modals back
        app->loadSigningKey();
        app->newProject("Baseplate");
        ASSERT_EQ(lastLine(), "Info New project from template \"Baseplate\"");
    }
    void TearDown() override {
        app.reset();
        ShellTestFolder::TearDown();
    }


    // One scene edit, as the editor makes them.
    void edit() { ASSERT_NE(app->editor.insertObject("Part", nullptr, std::nullopt, true), nullptr); }

    // The next autosave as if the interval had passed since the last one.
    void autosaveDue() {
        app->lastAutosaveTime = secondsNow() - app->settings.autosaveIntervalSec - 1;
        app->autosave();
    }

    std::string title() const {
        return StudioApp::windowTitle(app->editor.project.displayName(), app->editor.project.dirty);
    }

    std::vector<fs::path> recoveryFiles() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dataFolder() / "Recovery", error)) files.push_back(entry.path());
        return files;
    }

    std::optional<StudioApp> app;
};

TEST_F(ProjectActions, NewOpenSaveSaveAsAndAutosaveInOneSequence) {
    Project& project = app->editor.project;
    ASSERT_TRUE(app->editor.signingKey.loaded) << "the build puts the development seed beside the programs";
    EXPECT_EQ(title(), "Brivel Studio - Untitled.bvpk");
    EXPECT_FALSE(project.dirty);
    EXPECT_EQ(app->lastSavedChange, project.changeCounter);

    // An edit marks the project; the first autosave call only starts the clock.
    edit();
    EXPECT_EQ(title(), "Brivel Studio - Untitled.bvpk *");
    app->autosave();
    EXPECT_GT(app->lastAutosaveTime, 0.0);
    EXPECT_TRUE(recoveryFiles().empty());
    // Once the interval has passed: a recovery copy, and the project stays dirty.
    autosaveDue();
    EXPECT_EQ(lastLine(), "Info Autosaved a recovery copy of Untitled.bvpk");
    EXPECT_EQ(recoveryFiles().size(), 2u);
    EXPECT_TRUE(project.dirty);
    EXPECT_EQ(app->lastSavedChange, project.changeCounter);
    // Nothing changed since: no second copy, even when the interval passes again.
    OutputLog::get().clear();
    autosaveDue();
    EXPECT_EQ(lastLine(), "");

    // Save on a project never saved asks for a file; the name typed gets the extension, the
    // unnamed project takes the file's stem as its name, and the recovery copy goes.
    app->viewport.camera.position = {5, 6, 7};
    app->viewport.camera.yaw = 0.5;
    app->viewport.camera.pitch = -0.25;
    EXPECT_FALSE(app->save());
    EXPECT_TRUE(fileDialogsPending());
    const fs::path castle = folder / "Castle.bvpk";
    answerDialogs((folder / "Castle").string());
    ASSERT_TRUE(fs::exists(castle));
    EXPECT_EQ(project.path, castle);
    EXPECT_EQ(project.meta.name, "Castle");
    EXPECT_FALSE(project.dirty);
    EXPECT_EQ(title(), "Brivel Studio - Castle.bvpk");
    EXPECT_TRUE(recoveryFiles().empty());
    EXPECT_EQ(app->settings.recentProjects.front(), castle.string());
    EXPECT_EQ(lastLine().rfind("Success Saved " + castle.string() + " (", 0), 0u) << lastLine();

    // A second save goes straight to the file, keeping a backup of the first.
    edit();
    EXPECT_EQ(title(), "Brivel Studio - Castle.bvpk *");
    EXPECT_TRUE(app->save());
    EXPECT_FALSE(project.dirty);
    EXPECT_FALSE(fs::is_empty(folder / ".backups"));

    // Save as under another name keeps the project's own name.
    EXPECT_FALSE(app->saveAs());
    answerDialogs((folder / "Keep.bvpk").string());
    EXPECT_EQ(project.path, folder / "Keep.bvpk");
    EXPECT_EQ(project.meta.name, "Castle");
    EXPECT_EQ(app->settings.recentProjects.front(), (folder / "Keep.bvpk").string());

    // Autosave into the project file, when asked to: the file is written and the project clean.
    app->settings.autosaveToProjectFile = true;
    edit();
    const std::uint64_t counter = project.changeCounter;
    autosaveDue();
    EXPECT_EQ(lastLine(), "Info Autosaved Keep.bvpk");
    EXPECT_FALSE(project.dirty);
    EXPECT_EQ(app->lastSavedChange, counter);
    EXPECT_TRUE(recoveryFiles().empty());

    // A new project replaces it; opening the saved one brings back its scene and its camera.
    app->newProject("Baseplate");
    EXPECT_EQ(title(), "Brivel Studio - Untitled.bvpk");
    EXPECT_EQ(app->viewport.camera.position.y, 24.0);
    app->showWelcome = true;
    app->openProjectDialog();
    answerDialogs("");
    EXPECT_TRUE(project.path.empty());
    app->openProjectDialog();
    answerDialogs(castle.string());
    EXPECT_EQ(project.path, castle);
    EXPECT_FALSE(project.dirty);
    EXPECT_FALSE(app->showWelcome);
    EXPECT_EQ(app->lastSavedChange, project.changeCounter);
    EXPECT_EQ(title(), "Brivel Studio - Castle.bvpk");
    EXPECT_EQ(app->viewport.camera.position.x, 5.0);
    EXPECT_EQ(app->viewport.camera.yaw, 0.5);
    EXPECT_EQ(app->viewport.camera.pitch, -0.25);
    EXPECT_NE(app->editor.findByFullName("Workspace.Part"), nullptr);
    EXPECT_EQ(app->settings.recentProjects.front(), castle.string());
    EXPECT_EQ(lastLine(), "Success Opened " + castle.string() +
                              " (signed (development key, runs with BrivelClient --debug), key kcrfco-qbb)");
    EXPECT_TRUE(app->problemText.empty());
}

TEST_F(ProjectActions, ReplacingAChangedProjectAsksFirst) {
    Project& project = app->editor.project;
    const fs::path other = folder / "Other.bvpk";
    ASSERT_FALSE(app->save());
    answerDialogs(other.string());
    ASSERT_TRUE(fs::exists(other));
    app->newProject("Baseplate");
    edit();
    const auto dataModel = project.dataModel;

    // The open waits behind the question; the project is untouched. (The automation acts only
    // while someone is signed in.)
    app->gameManager.session.sessionToken = "t";
    app->automationQueue = {"open:" + other.string()};
    app->frameCount = 4;
    app->runAutomation();
    EXPECT_TRUE(app->showUnsavedPrompt);
    ASSERT_TRUE(app->pendingAction);
    EXPECT_EQ(project.dataModel, dataModel);
    EXPECT_TRUE(project.dirty);
    // A second guarded action replaces the first.
    bool exitAsked = false;
    app->requestAction([&exitAsked] { exitAsked = true; });
    app->pendingAction();
    EXPECT_TRUE(exitAsked);
    EXPECT_EQ(project.dataModel, dataModel);

    // "Save" first: the never-saved project asks for its file, saves, then the open goes on.
    app->requestAction([this, other] { app->openProject(other); });
    auto pending = std::move(app->pendingAction);
    EXPECT_FALSE(app->save(pending));
    EXPECT_EQ(project.dataModel, dataModel);
    answerDialogs((folder / "Mine.bvpk").string());
    EXPECT_TRUE(fs::exists(folder / "Mine.bvpk"));
    EXPECT_EQ(project.path, other);
    EXPECT_NE(project.dataModel, dataModel);
    EXPECT_FALSE(project.dirty);

    // With nothing unsaved the action runs at once.
    app->showUnsavedPrompt = false;
    app->requestAction([this] { app->newProject("Baseplate"); });
    EXPECT_FALSE(app->showUnsavedPrompt);
    EXPECT_TRUE(project.path.empty());
}

TEST_F(ProjectActions, TheUnsavedChangesQuestionSavesDropsOrKeepsTheWork) {
    ImGuiHarness ui;
    const auto draw = [this] {
        app->drawModals();
        drawFileDialogs();
    };
    Project& project = app->editor.project;
    const fs::path other = folder / "Other.bvpk";
    project.path = other;
    ASSERT_TRUE(app->save());
    app->newProject("Baseplate");
    int runs = 0;

    // Cancel (or Escape): the action is dropped, the work stays.
    for (const bool escape : {false, true}) {
        edit();
        app->requestAction([&runs] { ++runs; });
        ui.frames(2, draw);
        ASSERT_TRUE(ui.windowDrawn("Unsaved changes"));
        if (escape) {
            ui.tapKey(GLFW_KEY_ESCAPE, draw);
        } else {
            ASSERT_TRUE(clickButton(ui, "Unsaved changes", "Cancel", draw));
        }
        ui.frames(2, draw);
        EXPECT_FALSE(ui.windowDrawn("Unsaved changes"));
        EXPECT_FALSE(app->pendingAction);
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(project.dirty);
    }

    // Don't Save: this studio's recovery copy goes and the action runs.
    autosaveDue();
    ASSERT_EQ(recoveryFiles().size(), 2u);
    app->requestAction([this, other] { app->openProject(other); });
    ui.frames(2, draw);
    ASSERT_TRUE(clickButton(ui, "Unsaved changes", "Don't Save", draw));
    EXPECT_EQ(project.path, other);
    EXPECT_FALSE(project.dirty);
    EXPECT_TRUE(recoveryFiles().empty());

    // Save: a project never saved asks for its file, then the action runs.
    app->newProject("Baseplate");
    edit();
    ::setenv(kDialogAnswersVariable, (folder / "Asked.bvpk").c_str(), 1);
    app->requestAction([&runs] { ++runs; });
    ui.frames(2, draw);
    ASSERT_TRUE(clickButton(ui, "Unsaved changes", "Save", draw));
    ui.frames(2, draw);
    EXPECT_TRUE(fs::exists(folder / "Asked.bvpk"));
    EXPECT_FALSE(project.dirty);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(app->pendingAction);
}

// A project cut short is refused, and the refusal names the newest backup its saves kept, in the
// Output panel and in the "Problem" modal; the open project, the file and the backup stay as they
// were.
TEST_F(ProjectActions, AProjectCutShortIsRefusedNamingItsNewestBackupWhereTheRefusalShows) {
    const fs::path game = folder / "Game.bvpk";
    ASSERT_TRUE(app->saveTo(game)) << app->problemText;
    edit();
    ASSERT_TRUE(app->saveTo(game)) << app->problemText;
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(folder / ".backups")) backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), 1u);
    const fs::path backup = fs::canonical(backups.front());
    std::string bytes;
    ASSERT_TRUE(readFile(game, bytes));
    std::string error;
    ASSERT_TRUE(writeFileAtomic(game, bytes.substr(0, bytes.size() - 100), error)) << error;
    std::string cut;
    std::string kept;
    ASSERT_TRUE(readFile(game, cut));
    ASSERT_TRUE(readFile(backup, kept));
    app->newProject("Baseplate");
    edit();
    const auto dataModel = app->editor.project.dataModel;

    app->openProject(game);
    const std::string reason = "package truncated; the newest backup of this project is " + backup.string();
    EXPECT_EQ(lastLine(), "Error Cannot open " + game.string() + ": " + reason);
    EXPECT_EQ(app->problemText, "Cannot open " + game.string() + "\n\n" + reason);
    EXPECT_EQ(app->editor.project.dataModel, dataModel);
    EXPECT_TRUE(app->editor.project.path.empty());
    std::string after;
    ASSERT_TRUE(readFile(game, after));
    EXPECT_EQ(after, cut);
    ASSERT_TRUE(readFile(backup, after));
    EXPECT_EQ(after, kept);

    ImGuiHarness ui;
    const auto output = [&] {
        ImGui::SetNextWindowSize(ImVec2(900, 400));
        app->drawOutput();
    };
    ui.frames(2, output);
    EXPECT_NE(ui.loggedFrame(output).find("Cannot open " + game.string() + ": " + reason), std::string::npos);
    const auto modals = [&] { app->drawModals(); };
    ui.frames(2, modals);
    ASSERT_TRUE(ui.windowDrawn("Problem"));
    EXPECT_NE(ui.loggedFrame(modals).find(reason), std::string::npos);
}

TEST_F(ProjectActions, AFailedOpenOrSaveLeavesTheProjectAsItWasAndSaysWhy) {
    Project& project = app->editor.project;
    const fs::path good = folder / "Good.bvpk";
    ASSERT_FALSE(app->save());
    answerDialogs(good.string());
    edit();
    app->viewport.camera.position = {1, 2, 3};
    app->viewport.camera.yaw = 0.1;
    app->viewport.camera.pitch = 0.2;
    const auto dataModel = project.dataModel;
    const std::uint64_t counter = project.changeCounter;
    const std::uint64_t savedChange = app->lastSavedChange;
    const std::vector<std::string> recent = app->settings.recentProjects;

    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "Broken.bvpk", "not a package", error)) << error;
    for (const fs::path& path : {folder / "Missing.bvpk", folder / "Broken.bvpk"}) {
        app->problemText.clear();
        app->openProject(path);
        EXPECT_EQ(lastLine().rfind("Error Cannot open " + path.string() + ": ", 0), 0u) << lastLine();
        EXPECT_EQ(app->problemText.rfind("Cannot open " + path.string() + "\n\n", 0), 0u) << app->problemText;
        EXPECT_GT(app->problemText.size(), ("Cannot open " + path.string() + "\n\n").size());
        EXPECT_EQ(project.dataModel, dataModel);
        EXPECT_EQ(project.path, good);
        EXPECT_TRUE(project.dirty);
        EXPECT_EQ(project.changeCounter, counter);
        EXPECT_EQ(app->lastSavedChange, savedChange);
        EXPECT_EQ(app->settings.recentProjects, recent);
        EXPECT_EQ(app->viewport.camera.position.z, 3.0);
    }

    // A save into a folder that cannot exist: the project stays dirty, on its path.
    std::ofstream(folder / "file") << "a file, not a folder";
    app->problemText.clear();
    project.path = folder / "file" / "Game.bvpk";
    EXPECT_FALSE(app->save());
    EXPECT_EQ(lastLine().rfind("Error Save failed: ", 0), 0u) << lastLine();
    EXPECT_EQ(app->problemText.rfind("Save failed\n\n", 0), 0u) << app->problemText;
    EXPECT_TRUE(project.dirty);
    EXPECT_EQ(app->lastSavedChange, savedChange);
    EXPECT_EQ(app->settings.recentProjects, recent);
    EXPECT_EQ(title(), "Brivel Studio - Game.bvpk *");
    // Save as, or the automation's save, to a place that cannot be written: the project keeps its
    // own path and stays unsaved, so the next save goes where the last good one went; a folder's
    // path gets no backup folder beside it.
    project.path = good;
    const struct {
        const char* what;
        std::function<void()> attempt;
    } failures[] = {
        {"save as", [&] {
             app->saveAs();
             answerDialogs((folder / "file" / "Other.bvpk").string());
         }},
        {"automation save", [&] {
             app->gameManager.session.sessionToken = "t";
             app->automationQueue = {"save:" + (folder / "file" / "Other.bvpk").string()};
             app->automationIndex = 0;
             app->frameCount = 4;
             app->runAutomation();
         }},
        {"onto a folder", [&] {
             fs::create_directories(folder / "sub" / "Folder.bvpk");
             app->saveTo(folder / "sub" / "Folder.bvpk");
         }},
    };
    for (const auto& failure : failures) {
        app->problemText.clear();
        failure.attempt();
        EXPECT_EQ(app->problemText.rfind("Save failed\n\n", 0), 0u) << failure.what << ": " << app->problemText;
        EXPECT_EQ(project.path, good) << failure.what;
        EXPECT_TRUE(project.dirty) << failure.what;
        EXPECT_EQ(title(), "Brivel Studio - Good.bvpk *") << failure.what;
        EXPECT_EQ(app->settings.recentProjects, recent) << failure.what;
    }
    EXPECT_FALSE(fs::exists(folder / "sub" / ".backups"));
    EXPECT_TRUE(fs::is_empty(folder / "sub" / "Folder.bvpk"));
    // An unnamed project keeps its name too, and stays without a path.
    app->newProject("Baseplate");
    edit();
    app->problemText.clear();
    app->saveAs();
    answerDialogs((folder / "file" / "Named.bvpk").string());
    EXPECT_FALSE(app->problemText.empty());
    EXPECT_TRUE(project.path.empty());
    EXPECT_EQ(project.meta.name, "Untitled");
    EXPECT_TRUE(project.dirty);

    // A template that does not exist: logged only, nothing replaced.
    app->problemText.clear();
    const auto unnamedModel = project.dataModel;
    app->newProject("Nowhere");
    EXPECT_EQ(lastLine().rfind("Error New project failed: template not found: ", 0), 0u) << lastLine();
    EXPECT_TRUE(app->problemText.empty());
    EXPECT_EQ(project.dataModel, unnamedModel);

    // A cancelled dialog saves nothing and logs nothing.
    OutputLog::get().clear();
    project.path.clear();
    app->saveAs();
    answerDialogs("");
    EXPECT_TRUE(project.path.empty());
    EXPECT_EQ(lastLine(), "");
}

// A save that leaves something out of the place, or writes a part whose mesh file the package
// lacks, says so after "Saved".
TEST_F(ProjectActions, ASaveSaysWhatThePlaceLeavesOutOrLacks) {
    Editor& editor = app->editor;
    const auto workspace = editor.project.dataModel->findService("Workspace");
    const auto baseplate = editor.findByFullName("Workspace.Baseplate");
    ASSERT_TRUE(baseplate);
    // Only the engine itself puts anything inside the edit camera; the editor refuses it.
    const std::shared_ptr<brivel::Instance> camera = dynamic_cast<brivel::Workspace&>(*workspace).camera();
    EXPECT_FALSE(editor.reparent({baseplate}, camera));
    baseplate->setParent(camera);
    const auto statue = editor.insertObject("MeshPart", workspace, std::nullopt, false);
    ASSERT_TRUE(statue);
    statue->setName("Statue");
    statue->setProperty("MeshId", std::string("bvasset://meshes/statue.obj"));

    OutputLog::get().clear();
    app->editor.project.path = folder / "Lacking.bvpk";
    ASSERT_TRUE(app->save());
    const std::vector<std::string> lines = outputLines();
    ASSERT_EQ(lines.size(), 3u) << lastLine();
    EXPECT_EQ(lines[0].rfind("Success Saved ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Warning Save: Workspace.Camera.Baseplate: inside the edit camera, which is never saved; skipped");
    EXPECT_EQ(lines[2], "Warning Save: Workspace.Statue: mesh file 'meshes/statue.obj' is missing from the package");
}

TEST_F(ProjectActions, AutosaveRulesAsATable) {
    struct Row {
        const char* what;
        int interval;
        bool toProjectFile;
        const char* path;  // the project's file below the test folder, or null
        bool dirty;
        bool counterMoved;
        const char* expected;  // the last output line, empty for none
        bool recoveryWritten;
    };
    const Row rows[] = {
        {"autosave off", 0, false, nullptr, true, true, "", false},
        {"clean project, counter moved", 120, false, nullptr, false, true, "", false},
        {"dirty, counter as last saved", 120, false, nullptr, true, false, "", false},
        {"recovery copy", 120, false, nullptr, true, true, "Info Autosaved a recovery copy of Untitled.bvpk", true},
        {"recovery copy of a saved project", 120, false, "Table.bvpk", true, true,
         "Info Autosaved a recovery copy of Table.bvpk", true},
        {"to the project file, never saved", 120, true, nullptr, true, true,
         "Info Autosaved a recovery copy of Untitled.bvpk", true},
        {"to the project file", 120, true, "Table.bvpk", true, true, "Info Autosaved Table.bvpk", false},
        {"to a project file that cannot be written", 120, true, "file/Table.bvpk", true, true,
         "Error Autosave failed: ", false},
    };
    for (const Row& row : rows) {
        app->newProject("Baseplate");
        Project& project = app->editor.project;
        std::ofstream(folder / "file") << "a file, not a folder";
        if (row.path) project.path = folder / row.path;
        app->settings.autosaveIntervalSec = row.interval;
        app->settings.autosaveToProjectFile = row.toProjectFile;
        if (row.counterMoved) ++project.changeCounter;
        project.dirty = row.dirty;
        OutputLog::get().clear();
        autosaveDue();
        EXPECT_EQ(lastLine().substr(0, std::string(row.expected).size()), row.expected) << row.what;
        EXPECT_EQ(lastLine().empty(), std::string(row.expected).empty()) << row.what;
        EXPECT_EQ(recoveryFiles().size(), row.recoveryWritten ? 2u : 0u) << row.what;
        // Only an autosave into the project file cleans it; a failed one does not count as made.
        const bool intoFile = row.toProjectFile && row.path && !row.recoveryWritten;
        if (intoFile) {
            const bool written = std::string(row.path) == "Table.bvpk";
            EXPECT_EQ(project.dirty, !written) << row.what;
            EXPECT_EQ(app->lastSavedChange == project.changeCounter, written) << row.what;
        } else if (row.recoveryWritten) {
            EXPECT_TRUE(project.dirty) << row.what;
        }
        // Replacing the project drops its own recovery copy.
        app->newProject("Baseplate");
        EXPECT_TRUE(recoveryFiles().empty()) << row.what;
    }
    app->settings.autosaveIntervalSec = 120;
    app->settings.autosaveToProjectFile = false;

    // The interval holds after an autosave, and the first change after a quiet spell longer than
    // it is saved in the next frame.
    edit();
    autosaveDue();
    EXPECT_EQ(recoveryFiles().size(), 2u);
    OutputLog::get().clear();
    edit();
    app->autosave();
    EXPECT_EQ(lastLine(), "");
    app->lastAutosaveTime -= 500;
    app->autosave();
    EXPECT_EQ(lastLine(), "Info Autosaved a recovery copy of Untitled.bvpk");
}

// An autosave that fails is tried again once the next interval has passed, even without another
// edit; not in every frame before that.
TEST_F(ProjectActions, AFailedAutosaveIsTriedAgainAtTheNextInterval) {
    struct Row {
        const char* what;
        bool toProjectFile;
        const char* done;  // the line of the autosave that succeeds
    };
    const Row rows[] = {
        {"a recovery copy", false, "Info Autosaved a recovery copy of Retry.bvpk"},
        {"into the project file", true, "Info Autosaved Retry.bvpk"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        app->newProject("Baseplate");
        Project& project = app->editor.project;
        ASSERT_TRUE(app->saveTo(folder / "Retry.bvpk"));
        app->settings.autosaveIntervalSec = 120;
        app->settings.autosaveToProjectFile = row.toProjectFile;
        edit();
        const std::uint64_t savedChange = app->lastSavedChange;
        setFileStepHook([](FileStep step, const fs::path&) { return step == FileStep::Writing ? EIO : 0; });
        OutputLog::get().clear();
        autosaveDue();
        setFileStepHook({});
        EXPECT_EQ(lastLine().rfind("Error Autosave failed: write failed for ", 0), 0u) << lastLine();
        EXPECT_NE(lastLine().find(" (input/output error)"), std::string::npos) << lastLine();
        EXPECT_EQ(app->lastSavedChange, savedChange);
        EXPECT_TRUE(project.dirty);
        // Not again within the interval...
        OutputLog::get().clear();
        app->autosave();
        EXPECT_EQ(lastLine(), "");
        // ...but once it has passed.
        autosaveDue();
        EXPECT_EQ(lastLine(), row.done);
        EXPECT_EQ(app->lastSavedChange, project.changeCounter);
        EXPECT_EQ(project.dirty, !row.toProjectFile);
        app->settings.autosaveToProjectFile = false;
    }
}

// A save that fails names the project's file, not a temporary file, with the system's reason.
TEST_F(ProjectActions, AFailedSaveNamesTheProjectFileAndTheReason) {
    const std::pair<int, const char*> rows[] = {
        {ENOSPC, "disk full"}, {EDQUOT, "disk quota exceeded"}, {EIO, "input/output error"}};
    const fs::path path = folder / "Full.bvpk";
    ASSERT_TRUE(app->saveTo(path));
    for (const auto& [code, reason] : rows) {
        SCOPED_TRACE(reason);
        edit();
        const int failure = code;
        setFileStepHook([failure](FileStep step, const fs::path& file) {
            return step == FileStep::Writing && file.parent_path().filename() != ".backups" ? failure : 0;
        });
        app->problemText.clear();
        const bool saved = app->save();
        setFileStepHook({});
        EXPECT_FALSE(saved);
        const std::string text = "write failed for " + path.string() + " (" + reason + ")";
        EXPECT_EQ(lastLine(), "Error Save failed: " + text);
        EXPECT_EQ(app->problemText, "Save failed\n\n" + text);
    }
}

// Save and save as onto symbolic links: the files the links name get the project, with their
// backups beside them; the links stay links, and the project keeps the path it was given.
TEST_F(ProjectActions, SaveAndSaveAsOntoLinksWriteWhatTheLinksName) {
    Project& project = app->editor.project;
    const fs::path real = folder / "real";
    const fs::path proj = folder / "proj";
    ASSERT_TRUE(app->saveTo(real / "Game.bvpk"));
    std::string old;
    ASSERT_TRUE(readFile(real / "Game.bvpk", old));
    fs::create_directories(proj);
    fs::create_symlink("../real/Game.bvpk", proj / "Link.bvpk");
    fs::create_symlink("../real/Copy.bvpk", proj / "CopyLink.bvpk");
    const auto parts = [](const fs::path& file) {
        Project opened;
        OpenReport report;
        std::string error;
        EXPECT_TRUE(ProjectIO::openFile(file, opened, report, error)) << error;
        return opened.dataModel ? opened.dataModel->findService("Workspace")->children().size() : 0u;
    };
    const std::size_t before = parts(real / "Game.bvpk");

    app->openProject(proj / "Link.bvpk");
    edit();
    ASSERT_TRUE(app->save()) << app->problemText;
    EXPECT_EQ(lastLine().rfind("Success Saved " + (proj / "Link.bvpk").string() + " (", 0), 0u) << lastLine();
    EXPECT_EQ(project.path, proj / "Link.bvpk");
    EXPECT_EQ(parts(real / "Game.bvpk"), before + 1);
    app->saveAs();
    edit();
    answerDialogs((proj / "CopyLink.bvpk").string());
    EXPECT_EQ(lastLine().rfind("Success Saved " + (proj / "CopyLink.bvpk").string() + " (", 0), 0u) << lastLine();
    EXPECT_EQ(project.path, proj / "CopyLink.bvpk");
    EXPECT_EQ(parts(real / "Copy.bvpk"), before + 2);
    EXPECT_EQ(parts(real / "Game.bvpk"), before + 1);

    for (const auto& [link, text] : {std::pair{proj / "Link.bvpk", "../real/Game.bvpk"},
                                     std::pair{proj / "CopyLink.bvpk", "../real/Copy.bvpk"}}) {
        std::error_code notALink;
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::read_symlink(link, notALink), text);
    }
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(real / ".backups")) backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), 1u);
    std::string backup;
    ASSERT_TRUE(readFile(backups[0], backup));
    EXPECT_EQ(backup, old);
    EXPECT_FALSE(fs::exists(proj / ".backups"));
}

// Under the temporary names of the project's file, a save removes what a killed save left (an
// empty file, a package cut short) and leaves a whole package where it is, saying so: it may be a
// copy the user made, or an older studio's finished write.
TEST_F(ProjectActions, ASaveRemovesOnlyCutLeftoversAndSaysWhichWholePackageItLeft) {
    Project& project = app->editor.project;
    std::string whole;
    std::string error;
    ASSERT_TRUE(ProjectIO::buildPackage(project, nullptr, whole, error)) << error;
    const std::string cut = whole.substr(0, whole.size() - 1);
    struct Row {
        const char* what;
        const char* name;  // beside the project's file
        std::string bytes;
        bool stays;
    };
    const Row rows[] = {
        {"an empty file under the earlier temporary name", "Game.bvpk.tmp", "", false},
        {"an empty file under a writer's temporary name", "Game.bvpk.0123456789ab.tmp", "", false},
        {"a package cut short under the earlier temporary name", "Game.bvpk.tmp", cut, false},
        {"a package cut short under a writer's temporary name", "Game.bvpk.0123456789ab.tmp", cut, false},
        {"a whole package under the earlier temporary name", "Game.bvpk.tmp", whole, true},
        {"a whole package under a writer's temporary name", "Game.bvpk.0123456789ab.tmp", whole, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path games = folder / "tidy";
        std::error_code ignored;
        fs::remove_all(games, ignored);
        ASSERT_TRUE(app->saveTo(games / "Game.bvpk")) << app->problemText;
        const fs::path planted = games / row.name;
        ASSERT_TRUE(writeFileAtomic(planted, row.bytes, error)) << error;
        edit();
        OutputLog::get().clear();
        ASSERT_TRUE(app->save()) << app->problemText;

        EXPECT_EQ(fs::exists(planted), row.stays);
        if (row.stays) {
            std::string left;
            ASSERT_TRUE(readFile(planted, left));
            EXPECT_TRUE(left == row.bytes);  // compared, not printed: a package fills screens
        }
        // Where it is, or nowhere: not among the backups, which hold the project's first save only.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(games)) {
            names.insert(entry.path().lexically_relative(games).string());
        }
        std::set<std::string> expected = {"Game.bvpk", ".backups"};
        for (const std::string& name : names) {
            if (name.starts_with(".backups/Game-") && name.ends_with(".bvpk")) expected.insert(name);
        }
        EXPECT_EQ(expected.size(), 3u);
        if (row.stays) expected.insert(row.name);
        EXPECT_EQ(names, expected);
        const std::vector<std::string> lines = outputLines();
        std::vector<std::string> said;
        if (row.stays) {
            said.push_back("Warning Save: left " + planted.string() +
                           " as it is: it holds a whole package, which may be someone's work; a save removes only "
                           "empty or cut-short temporary files");
        }
        ASSERT_EQ(lines.size(), said.size() + 1) << lastLine();
        EXPECT_EQ(lines[0].rfind("Success Saved " + (games / "Game.bvpk").string() + " (", 0), 0u) << lines[0];
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), said);
    }
}

// Save as onto a link that leads nowhere the system would follow ('..' after a folder that does
// not exist) fails naming the link; the file a lexical reading would name stays as it was.
TEST_F(ProjectActions, SaveAsOntoALinkThatLeadsNowhereFailsAndLeavesTheOtherFile) {
    Project& project = app->editor.project;
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "Other.bvpk", "the user's other project", error)) << error;
    const fs::path link = folder / "Weird.bvpk";
    fs::create_symlink("missing/../Other.bvpk", link);
    edit();
    app->saveAs();
    answerDialogs(link.string());
    const std::string text =
        "cannot write " + link.string() + " (its link leads nowhere: a folder on the way does not exist)";
    EXPECT_EQ(lastLine(), "Error Save failed: " + text);
    EXPECT_EQ(app->problemText, "Save failed\n\n" + text);
    EXPECT_TRUE(project.dirty);
    std::string other;
    ASSERT_TRUE(readFile(folder / "Other.bvpk", other));
    EXPECT_EQ(other, "the user's other project");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_FALSE(fs::exists(folder / ".backups"));
}

TEST_F(ProjectActions, ACopyFoundAtStartUpIsNeitherOverwrittenNorDiscarded) {
    Project& project = app->editor.project;
    const fs::path recovery = dataFolder() / "Recovery";
    const std::string id = project.meta.projectId;
    // Left by a studio that ended, named by the project and that studio.
    const std::string stem = id + "-0123456789abcdef";
    std::string error;
    ASSERT_TRUE(writeFileAtomic(recovery / (stem + ".bvpk"), "from the crash", error)) << error;
    ASSERT_TRUE(writeFileAtomic(recovery / (stem + ".json"), R"({"name": "Untitled"})", error)) << error;

    // Autosaves, the crash path and the end on a signal keep the new work as a copy of this
    // studio's own, beside the one that waits, so a kill loses nothing either.
    edit();
    autosaveDue();
    EXPECT_EQ(lastLine(), "Info Autosaved a recovery copy of Untitled.bvpk");
    EXPECT_TRUE(fs::exists(ProjectIO::recoveryCopyPath(project)));
    EXPECT_EQ(recoveryFiles().size(), 4u);
    EXPECT_TRUE(app->emergencySave());
    EXPECT_EQ(recoveryFiles().size(), 4u);
    app->newProject("Baseplate");
    std::string text;
    ASSERT_TRUE(readFile(recovery / (stem + ".bvpk"), text));
    EXPECT_EQ(text, "from the crash");
    EXPECT_EQ(recoveryFiles().size(), 2u);

    // Once the user discarded it, the project's autosaves go on.
    fs::remove(recovery / (stem + ".bvpk"));
    fs::remove(recovery / (stem + ".json"));
    project.meta.projectId = id;
    edit();
    OutputLog::get().clear();
    autosaveDue();
    EXPECT_EQ(lastLine(), "Info Autosaved a recovery copy of Untitled.bvpk");
    EXPECT_TRUE(fs::exists(ProjectIO::recoveryCopyPath(project)));
}

TEST_F(ProjectActions, TheEmergencySaveWritesOnlyUnsavedWork) {
    EXPECT_FALSE(app->emergencySave());
    EXPECT_TRUE(recoveryFiles().empty());
    edit();
    OutputLog::get().clear();
    EXPECT_TRUE(app->emergencySave());
    EXPECT_EQ(outputLines().size(), 0u);
    ASSERT_EQ(recoveryFiles().size(), 2u);
    Project restored;
    OpenReport report;
    std::string error;
    const fs::path copy = ProjectIO::recoveryCopyPath(app->editor.project);
    ASSERT_TRUE(ProjectIO::openFile(copy, restored, report, error)) << error;
    EXPECT_EQ(report.signature, SignatureStatus::Development);
    EXPECT_TRUE(app->editor.project.dirty);
}

TEST_F(ProjectActions, TheEndOnASignalSaysOnlyWhatHappenedToUnsavedWork) {
    struct Row {
        const char* what;
        bool unsaved;
        bool recoveryBlocked;  // a file where the recovery folder should be
        const char* line;      // the log line, up to its end or the reason
    };
    const Row rows[] = {
        {"nothing unsaved", false, false, "Ending on signal 15"},
        {"unsaved work kept", true, false, "Ending on signal 15; unsaved work is kept as a recovery copy"},
        {"no copy can be written", true, true,
         "Ending on signal 15; the recovery copy of unsaved work could not be written: cannot write "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        fs::remove_all(dataFolder() / "Recovery", ignored);
        if (row.recoveryBlocked) std::ofstream(dataFolder() / "Recovery") << "not a folder";
        std::optional<StudioApp> ending;
        ending.emplace();
        ending->newProject("Baseplate");
        if (row.unsaved) {
            ASSERT_NE(ending->editor.insertObject("Part", nullptr, std::nullopt, true), nullptr);
        }
        std::vector<std::string> lines;
        brivel::Log::setSink([&lines](brivel::LogLevel, std::string_view category, std::string_view message) {
            if (category == "Studio") lines.emplace_back(message);
        });
        EXPECT_EQ(ending->finishOnSignal(SIGTERM), 128 + SIGTERM);
        brivel::Log::setSink({});
        ending.reset();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, std::string(row.line).size()), row.line) << lines[0];
        if (!row.recoveryBlocked) {
            EXPECT_EQ(lines[0], row.line);
        }
        EXPECT_EQ(recoveryFiles().size(), row.unsaved && !row.recoveryBlocked ? 2u : 0u);
        fs::remove(dataFolder() / "Recovery", ignored);
    }
}

TEST(EditCameraRecordTest, OnlyAPositionOfThreeNumbersIsTaken) {
    struct Row {
        const char* record;
        bool taken;
        double yaw;
        double pitch;
    };
    const Row rows[] = {
        {R"({"position": [1, 2, 3], "yaw": 0.5, "pitch": 0.25})", true, 0.5, 0.25},
        {R"({"position": [1, 2, 3]})", true, 0.0, -0.4},
        {R"({"position": [1, 2]})", false, 9, 9},
        {R"({"position": [1, 2, 3, 4]})", false, 9, 9},
        {R"({"position": [1, "2", 3]})", false, 9, 9},
        {R"({"position": [1, 2, 3], "yaw": "0.5"})", false, 9, 9},
        {R"({"position": {"x": 1}})", false, 9, 9},
        {R"({})", false, 9, 9},
        {R"([1, 2, 3])", false, 9, 9},
    };
    for (const Row& row : rows) {
        EditCameraPose pose{{7, 8, 9}, 9, 9};
        EXPECT_EQ(readEditCameraRecord(nlohmann::json::parse(row.record), pose), row.taken) << row.record;
        EXPECT_EQ(pose.position.x, row.taken ? 1.0 : 7.0) << row.record;
        EXPECT_EQ(pose.yaw, row.yaw) << row.record;
        EXPECT_EQ(pose.pitch, row.pitch) << row.record;
    }
    // What save writes reads back.
    const EditCameraPose saved{{-1.5, 2, 1e6}, 3.0, -1.2};
    EditCameraPose read;
    ASSERT_TRUE(readEditCameraRecord(editCameraRecord(saved), read));
    EXPECT_EQ(read.position.x, -1.5);
    EXPECT_EQ(read.position.z, 1e6);
    EXPECT_EQ(read.yaw, 3.0);
    EXPECT_EQ(read.pitch, -1.2);
}

}  // namespace
}  // namespace studio::test
