// The application object without its window: links, guarded actions, the title and the
// automation steps that drive scripted runs.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/DataModel.h"
#include "platform/AssetStore.h"
#include "studio/projects/play/PlayRuntime.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/base/OutputLog.h"
#include "support/http/HttpsTestServer.h"

namespace studio {
namespace {

std::string lastOutputLine() {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.entries.empty() ? std::string() : log.entries.back().category + ": " + log.entries.back().text;
}

TEST(StudioAppTest, TheApplicationIsReachableForItsLifeOnly) {
    {
        StudioApp app;
        EXPECT_EQ(StudioApp::current(), &app);
        EXPECT_EQ(app.context.settings, &app.settings);
        EXPECT_EQ(app.context.tool, EditTool::Select);
        EXPECT_TRUE(app.loginRequired());
        app.gameManager.session.sessionToken = "t";
        EXPECT_FALSE(app.loginRequired());
    }
    EXPECT_EQ(StudioApp::current(), nullptr);
}

TEST(StudioAppTest, ASignInLinkShowsTheGamesWindowAndAnyOtherLinkIsIgnoredWithAWarning) {
    StudioApp app;
    OutputLog::get().clear();
    app.showGames = false;
    app.handleProtocolUrl("BRIVEL-STUDIO://SignIn?token=abc");
    EXPECT_TRUE(app.showGames);
    EXPECT_EQ(lastOutputLine(), "");
    // Nobody asked for it: the games window asks the user before it signs in.
    EXPECT_EQ(app.gameManager.linkToConfirm, "abc");
    EXPECT_TRUE(app.gameManager.jobs.empty());
    app.gameManager.linkToConfirm.clear();

    app.showGames = false;
    for (const char* link : {"brivel-studio://open?game=1", "brivel-studio://signin?tok=abc", "brivel-studio:"}) {
        OutputLog::get().clear();
        app.handleProtocolUrl(link);
        EXPECT_FALSE(app.showGames) << link;
        EXPECT_EQ(lastOutputLine(), "Studio: Ignored an unrecognised brivel-studio:// link") << link;
    }
}

TEST(StudioAppTest, GuardedActionsRunAtOnceWhileNothingIsUnsaved) {
    StudioApp app;
    int runs = 0;
    app.requestAction([&runs] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(app.showUnsavedPrompt);
    EXPECT_FALSE(app.pendingAction);
    app.requestExit();
    EXPECT_FALSE(app.running);
}

TEST(StudioAppTest, TheTitleNamesTheProjectAndMarksUnsavedChanges) {
    EXPECT_EQ(StudioApp::windowTitle("Arena.bvpk", false), "Brivel Studio - Arena.bvpk");
    EXPECT_EQ(StudioApp::windowTitle("Arena.bvpk", true), "Brivel Studio - Arena.bvpk *");
}

// Frames as the frame loop counts them, with a screenshot "taken" in the frame after it is asked
// for; returns the frame in which the studio stopped running, or 0.
int runFrames(StudioApp& app, int frames, int* screenshotFrame = nullptr) {
    for (int frame = 1; frame <= frames; ++frame) {
        if (app.screenshotRequested) {
            if (screenshotFrame && *screenshotFrame == 0) *screenshotFrame = frame;
            app.screenshotRequested = false;
        }
        ++app.frameCount;
        app.runAutomation();
        if (!app.running) return frame;
    }
    return 0;
}

TEST(StudioAppTest, AScreenshotRunWaitsCapturesSkipsAFrameAndQuits) {
    StudioApp app;
    app.automationQueue = {"wait:2"};
    app.screenshotPath = "/nowhere/shot.png";
    int captured = 0;
    // Frame 4 runs the wait, 5 and 6 count it down, 7 asks for the screenshot, 8 takes it, 9 quits.
    EXPECT_EQ(runFrames(app, 20, &captured), 9);
    EXPECT_EQ(captured, 8);

    // Nothing to do: the studio stays open.
    StudioApp idle;
    EXPECT_EQ(runFrames(idle, 20), 0);
    // A negative wait blocks no command but stops the final screenshot, so the run does not quit.
    StudioApp negative;
    negative.gameManager.session.sessionToken = "t";  // "welcome" acts only while signed in
    negative.automationQueue = {"wait:-1", "welcome"};
    negative.screenshotPath = "/nowhere/shot.png";
    negative.showWelcome = false;
    EXPECT_EQ(runFrames(negative, 20), 0);
    EXPECT_TRUE(negative.showWelcome);
}

TEST(StudioAppTest, AutomationVerbsAreExactAndTheServerOverrideIsNeverKept) {
    StudioApp app;
    app.gameManager.session.sessionToken = "t";  // the dialogs' verbs act only while signed in
    app.automationQueue = {"Settings", "settings", "icon-gallery", "publish-dialog", "api:https://127.0.0.1:9",
                           "api:https://127.0.0.1:10", "quit"};
    app.screenshotPath.clear();
    EXPECT_EQ(runFrames(app, 3 + 6), 0);
    EXPECT_TRUE(app.showSettingsDialog);
    EXPECT_TRUE(app.showIconGallery);
    EXPECT_TRUE(app.showPublishDialog);
    EXPECT_TRUE(app.apiOverridden);
    EXPECT_EQ(app.settings.apiBase, "https://127.0.0.1:10");
    EXPECT_EQ(app.settings.gameServerBase, "https://127.0.0.1:10");
    EXPECT_EQ(app.savedApiBase, Settings::kDefaultApiBase);
    EXPECT_EQ(runFrames(app, 1), 1);
    EXPECT_EQ(app.settings.apiBase, Settings::kDefaultApiBase);
    EXPECT_EQ(app.settings.gameServerBase, Settings::kDefaultGameServerBase);
}

TEST(StudioAppTest, EngineLinesOfAPlayTestReachTheOutputLogWithTheirOwnCategory) {
    StudioApp app;
    EXPECT_EQ(app.context.playRuntime, &app.playRuntime);
    ASSERT_TRUE(app.playRuntime.output);
    const struct {
        PlayOutputLevel from;
        OutputLevel to;
    } levels[] = {{PlayOutputLevel::Info, OutputLevel::Info},
                  {PlayOutputLevel::Print, OutputLevel::Print},
                  {PlayOutputLevel::Warning, OutputLevel::Warning},
                  {PlayOutputLevel::Error, OutputLevel::Error}};
    for (const auto& level : levels) {
        OutputLog::get().clear();
        app.playRuntime.output(level.from, "Server", "Workspace.Script:3: boom");
        std::lock_guard<std::mutex> lock(OutputLog::get().mutex);
        ASSERT_EQ(OutputLog::get().entries.size(), 1u);
        const OutputEntry& entry = OutputLog::get().entries.back();
        EXPECT_EQ(entry.level, level.to);
        EXPECT_EQ(entry.category, "Server");
        EXPECT_EQ(entry.scriptPath, "Workspace.Script");
        EXPECT_EQ(entry.line, 3);
    }
}

TEST(StudioAppTest, APlayTestEndsWhenItsPlayerLeavesOrNobodyIsSignedIn) {
    StudioApp app;
    app.playRuntime.programFolder = BRIVEL_PROGRAM_DIR;
    app.gameManager.session.sessionToken = "t";
    auto files = std::make_shared<PackageFiles>();
    (*files)["place.json"] = R"({"format": 1, "name": "Test Place", "services": {"Workspace": {"children": []}}})";
    const auto startPlay = [&] {
        std::string error;
        ASSERT_TRUE(app.playRuntime.start(files, PlayOptions{}, error)) << error;
        app.updatePlayState();
        EXPECT_TRUE(app.context.playing);
        OutputLog::get().clear();
    };

    // Idle: nothing to stop and nothing said.
    OutputLog::get().clear();
    app.stopPlay();
    app.updatePlayState();
    EXPECT_FALSE(app.context.playing);
    EXPECT_EQ(lastOutputLine(), "");

    startPlay();
    app.updatePlayState();
    EXPECT_EQ(app.playRuntime.state, PlayState::Running);
    app.playRuntime.leaveRequested = true;
    app.updatePlayState();
    EXPECT_EQ(app.playRuntime.state, PlayState::Idle);
    EXPECT_FALSE(app.context.playing);
    EXPECT_EQ(lastOutputLine(), "Play: Stopped");

    startPlay();
    app.playRuntime.pause();
    app.gameManager.signOut();
    app.updatePlayState();
    EXPECT_EQ(app.playRuntime.state, PlayState::Idle);
    EXPECT_FALSE(app.context.playing);
    EXPECT_EQ(lastOutputLine(), "Play: Stopped");
}

// A script that does not compile is reported once by a play test, although the local player's
// arrival queues every script again.
TEST(StudioAppTest, APlayTestReportsAScriptThatDoesNotCompileOnce) {
    StudioApp app;
    app.playRuntime.programFolder = BRIVEL_PROGRAM_DIR;
    app.gameManager.session.sessionToken = "t";
    auto files = std::make_shared<PackageFiles>();
    (*files)["place.json"] = R"({"format": 1, "name": "Test Place", "services": {
        "Workspace": {"children": []},
        "ServerScriptService": {"children": [
            {"class": "Script", "name": "Broken", "properties": {"Source": "local x =\nlocal = 1"}}]}}})";
    OutputLog::get().clear();
    std::string error;
    ASSERT_TRUE(app.playRuntime.start(files, PlayOptions{}, error)) << error;
    std::size_t reports = 0;
    {
        OutputLog& log = OutputLog::get();
        std::lock_guard<std::mutex> lock(log.mutex);
        for (const OutputEntry& entry : log.entries) {
            if (entry.level == OutputLevel::Error && entry.text.find("ServerScriptService.Broken:2:") != std::string::npos)
                ++reports;
        }
    }
    EXPECT_EQ(reports, 1u);
    app.stopPlay();
}

// Leaving ends the web transfers before it waits for the loads of the play test's and the
// viewport's asset stores: a platform fetch that the server never answers ends cancelled, not
// after its time limit.
TEST(StudioAppTest, LeavingCancelsHangingPlatformFetchesBeforeWaitingForThem) {
    brivel::test::HttpsTestServer server;
    server.route("GET", "/v1/assets/*", [](const brivel::test::TestRequest&) {
        brivel::test::TestReply reply = brivel::test::TestReply::text(200, "late");
        reply.stallBeforeHeadersMs = 60000;  // ended by stop()
        return reply;
    });
    struct Outcome {
        std::mutex mutex;
        bool done = false;
        std::string error;
    };
    auto outcomes = std::make_shared<std::map<std::string, Outcome>>();
    const auto fetchInto = [outcomes](brivel::AssetStore& store, const std::string& name, const std::string& id) {
        Outcome& outcome = (*outcomes)[name];
        store.loadInBackground(id, [&outcome](bool, std::string&, std::string& error) {
            std::lock_guard<std::mutex> lock(outcome.mutex);
            outcome.done = true;
            outcome.error = error;
        });
    };

    StudioApp app;
    app.settings.apiBase = server.url();
    app.playRuntime.programFolder = BRIVEL_PROGRAM_DIR;
    app.gameManager.session.sessionToken = "t";
    auto files = std::make_shared<PackageFiles>();
    (*files)["place.json"] = R"({"format": 1, "name": "Test Place", "services": {"Workspace": {"children": []}}})";
    PlayOptions options;
    options.apiBase = server.url();
    std::string error;
    ASSERT_TRUE(app.playRuntime.start(files, options, error)) << error;
    ASSERT_TRUE(app.playRuntime.dataModel() && app.playRuntime.dataModel()->assetStore);
    fetchInto(*app.playRuntime.dataModel()->assetStore, "play test", "bvassetid://5");
    app.viewport.refreshAssets(app.context);
    ASSERT_TRUE(app.viewport.assets);
    fetchInto(*app.viewport.assets, "viewport", "bvassetid://6");
    for (int i = 0; i < 1000 && server.requestCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.requestCount(), 2u);

    app.shutdown();
    for (auto& [name, outcome] : *outcomes) {
        std::lock_guard<std::mutex> lock(outcome.mutex);
        EXPECT_TRUE(outcome.done) << name;
        EXPECT_NE(outcome.error.find("(error 12017)"), std::string::npos) << name << ": " << outcome.error;
    }
}

}  // namespace
}  // namespace studio
