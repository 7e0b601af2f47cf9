// Starting, pausing and stopping a play test from the shell: the script check before the start,
// the failed start's problem modal, the player's identity, and script errors of the running game
// in the output log with their places.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Workspace.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/play/PlayRuntime.h"
#include "studio/projects/play/PlayRuntimeImpl.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

std::vector<OutputEntry> entries() {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    return {log.entries.begin(), log.entries.end()};
}

// "<category>: <text>" of every entry at `level`.
std::vector<std::string> lines(OutputLevel level) {
    std::vector<std::string> found;
    for (const OutputEntry& entry : entries()) {
        if (entry.level == level) found.push_back(entry.category + ": " + entry.text);
    }
    return found;
}

class PlayControl : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        OutputLog::get().clear();
        app.emplace();
        app->playRuntime.programFolder = BRIVEL_PROGRAM_DIR;
        app->newProject("Baseplate");
        app->gameManager.session.sessionToken = "t";
        app->gameManager.session.userId = 42;
        app->gameManager.session.displayName = "Ada";
    }
    void TearDown() override {
        app.reset();
        OutputLog::get().clear();
        TempDataFolder::TearDown();
    }

    // A script of `className` named `name` under the service, with the source.
    void addScript(const char* service, const char* className, const char* name, const std::string& source) {
        std::shared_ptr<brivel::Instance> parent = app->editor.project.dataModel->findService(service);
        ASSERT_TRUE(parent) << service;
        std::shared_ptr<brivel::Instance> script = app->editor.insertObject(className, parent, std::nullopt, false);
        ASSERT_TRUE(script);
        script->setName(name);
        std::dynamic_pointer_cast<brivel::LuaSourceContainer>(script)->Source = source;
    }

    std::optional<StudioApp> app;
};

TEST_F(PlayControl, ScriptsThatDoNotParseAreReportedAndTheGameStillStarts) {
    addScript("ServerScriptService", "Script", "Broken", "local x = = 1\n");
    addScript("ServerScriptService", "Script", "Fine", "local x = 1\n");
    // Deeper down, and a module: every source container of every service is checked.
    addScript("ReplicatedStorage", "ModuleScript", "Lib", "return {\n\n  value = (\n}\n");
    app->showOutput = false;

    app->play();
    ASSERT_EQ(app->playRuntime.state, PlayState::Running);
    EXPECT_TRUE(app->showOutput);

    // The check's own lines (the game then logs its failed loads itself).
    std::vector<std::string> errors;
    for (const std::string& line : lines(OutputLevel::Error)) {
        if (line.rfind("Script: ", 0) == 0) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(lines(OutputLevel::Error));
    EXPECT_EQ(errors[0].rfind("Script: ReplicatedStorage.Lib:4: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("Script: ServerScriptService.Broken:1: ", 0), 0u) << errors[1];
    // The full name and line read back as the entry's place, so a click opens the script there.
    std::vector<OutputEntry> all = entries();
    const auto broken = std::find_if(all.begin(), all.end(), [](const OutputEntry& entry) {
        return entry.category == "Script" && entry.scriptPath == "ServerScriptService.Broken";
    });
    ASSERT_NE(broken, all.end());
    EXPECT_EQ(broken->line, 1);
    const std::vector<std::string> warnings = lines(OutputLevel::Warning);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), "Studio: 2 script syntax error(s): those scripts will fail to load");

    // The signed-in user plays.
    const PlayOptions& options = app->playRuntime.session()->options;
    EXPECT_EQ(options.userId, 42);
    EXPECT_EQ(options.playerName, "Ada");
    EXPECT_EQ(options.gameName, "Untitled");

    // Play while playing, or while paused, does nothing; pause toggles.
    OutputLog::get().clear();
    app->play();
    EXPECT_EQ(app->playRuntime.state, PlayState::Running);
    app->togglePause();
    EXPECT_EQ(app->playRuntime.state, PlayState::Paused);
    app->play();
    EXPECT_EQ(app->playRuntime.state, PlayState::Paused);
    app->togglePause();
    EXPECT_EQ(app->playRuntime.state, PlayState::Running);
    EXPECT_TRUE(entries().empty());
    app->stopPlay();
    EXPECT_EQ(app->playRuntime.state, PlayState::Idle);
}

TEST_F(PlayControl, ACleanProjectStartsWithoutScriptLinesAndNobodySignedInPlaysAsPlayer) {
    addScript("ServerScriptService", "Script", "Fine", "print('hello')\n");
    app->gameManager.session = {};
    app->play();
    ASSERT_EQ(app->playRuntime.state, PlayState::Running);
    EXPECT_TRUE(lines(OutputLevel::Error).empty());
    for (const std::string& line : lines(OutputLevel::Warning)) {
        EXPECT_EQ(line.find("syntax"), std::string::npos) << line;
    }
    const PlayOptions& options = app->playRuntime.session()->options;
    EXPECT_EQ(options.userId, 1);
    EXPECT_EQ(options.playerName, "Player");
    // Nobody to play as: the next frame's play state stops the test.
    app->updatePlayState();
    EXPECT_EQ(app->playRuntime.state, PlayState::Idle);
    EXPECT_FALSE(app->context.playing);
}

TEST_F(PlayControl, TheSampleGamePlaysFromItsOpenedPackageWithoutScriptFindings) {
    app->showWelcome = false;
    app->openProject(std::filesystem::path(BRIVEL_PROGRAM_DIR) / "games" / "sample.bvpk");
    ASSERT_TRUE(app->problemText.empty()) << app->problemText;
    OutputLog::get().clear();
    app->play();
    ASSERT_EQ(app->playRuntime.state, PlayState::Running);
    PlayRuntime::Impl& session = *app->playRuntime.session();
    for (int step = 0; step < 10; ++step) session.step(1.0 / 60.0);
    bool running = false;
    for (const OutputEntry& entry : entries()) {
        EXPECT_NE(entry.level, OutputLevel::Error) << entry.category << ": " << entry.text;
        EXPECT_EQ(entry.text.find("syntax error"), std::string::npos) << entry.text;
        if (entry.category == "Server" && entry.text.find("Sample place running") != std::string::npos) running = true;
    }
    EXPECT_TRUE(running);
    app->stopPlay();
    EXPECT_EQ(app->playRuntime.state, PlayState::Idle);
}

TEST_F(PlayControl, AScriptErrorOfTheRunningGameReachesTheOutputLogWithItsLine) {
    addScript("ServerScriptService", "Script", "Crash", "local a = 1\nerror('boom')\n");
    app->play();
    ASSERT_EQ(app->playRuntime.state, PlayState::Running);
    PlayRuntime::Impl& session = *app->playRuntime.session();
    for (int step = 0; step < 30; ++step) session.step(1.0 / 60.0);
    std::optional<OutputEntry> found;
    for (const OutputEntry& entry : entries()) {
        if (entry.level == OutputLevel::Error && entry.text.find("boom") != std::string::npos) found = entry;
    }
    ASSERT_TRUE(found) << ::testing::PrintToString(lines(OutputLevel::Error));
    EXPECT_NE(found->scriptPath.find("ServerScriptService.Crash"), std::string::npos) << found->scriptPath;
    EXPECT_EQ(found->line, 2);
    app->stopPlay();
}

TEST_F(PlayControl, PlayingLeavesTheEditedPlaceAsItWas) {
    addScript("ServerScriptService", "Script", "Mover",
              "local p = Instance.new('Part')\np.Name = 'Made'\np.Parent = workspace\nscript.Parent = nil\n");
    const auto placeDocument = [&] {
        PackageFiles files;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_TRUE(ProjectIO::assembleFiles(app->editor.project, files, warnings, error)) << error;
        return files["place.json"];
    };
    const std::string before = placeDocument();
    const std::uint64_t changes = app->editor.project.changeCounter;
    app->play();
    ASSERT_EQ(app->playRuntime.state, PlayState::Running);
    PlayRuntime::Impl& session = *app->playRuntime.session();
    for (int step = 0; step < 30; ++step) session.step(1.0 / 60.0);
    // The game changed its own world...
    ASSERT_TRUE(session.dataModel->workspace()->findFirstChild("Made"));
    app->stopPlay();
    // ...and not the edited one.
    EXPECT_FALSE(app->editor.project.dataModel->workspace()->findFirstChild("Made"));
    EXPECT_EQ(app->editor.project.changeCounter, changes);
    EXPECT_EQ(placeDocument(), before);
}

TEST_F(PlayControl, AStartThatFailsShowsTheProblemModalAndStaysIdle) {
    // Without the core scripts beside the program the engine cannot start the game.
    const std::filesystem::path empty = folder / "no-program";
    std::filesystem::create_directories(empty);
    app->playRuntime.programFolder = empty;
    app->play();
    EXPECT_EQ(app->playRuntime.state, PlayState::Idle);
    const std::vector<std::string> errors = lines(OutputLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_EQ(errors[0].rfind("Studio: Play failed: ", 0), 0u) << errors[0];
    const std::string reason = errors[0].substr(std::string("Studio: Play failed: ").size());
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(app->problemText, "Play failed\n\n" + reason);

    // The modal shows the text until its button closes it.
    ImGuiHarness ui;
    app->showWelcome = false;  // the start-up welcome screen would hold the modals back
    ui.frame([&] { app->drawModals(); });
    ui.frame([&] { app->drawModals(); });
    ImGuiWindow* modal = ImGui::FindWindowByName("Problem");
    ASSERT_TRUE(modal);
    EXPECT_TRUE(modal->Active);
}

}  // namespace
}  // namespace studio::test
