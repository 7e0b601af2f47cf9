// The frame loop of a running session: the order of a frame's steps, the frame step cap and the
// fixed steps, animators, scripts that fail, the preview dialog and the input hand-over.

#include <cstdlib>

#include "SessionFixture.h"
#include "classes/Animator.h"
#include "classes/Debris.h"
#include "classes/Folder.h"
#include "classes/RunService.h"
#include "classes/UserInputService.h"
#include "core/Camera.h"
#include "core/Workspace.h"
#include "gui/GameUiImpl.h"

namespace brivel::test {
namespace {

using testing::LogCapture;
using Step = FrameStep;

const char* stepName(Step step) {
    switch (step) {
        case Step::ClearMouseDelta: return "ClearMouseDelta";
        case Step::PollWindow: return "PollWindow";
        case Step::Minimised: return "Minimised";
        case Step::Resize: return "Resize";
        case Step::InputHandOver: return "InputHandOver";
        case Step::BackgroundResults: return "BackgroundResults";
        case Step::PreviewDialog: return "PreviewDialog";
        case Step::UpdateMouse: return "UpdateMouse";
        case Step::GameTime: return "GameTime";
        case Step::RenderBindings: return "RenderBindings";
        case Step::RenderStepped: return "RenderStepped";
        case Step::Stepped: return "Stepped";
        case Step::TempMultiplayer: return "TempMultiplayer";
        case Step::Animators: return "Animators";
        case Step::Physics: return "Physics";
        case Step::Joints: return "Joints";
        case Step::Heartbeat: return "Heartbeat";
        case Step::Tweens: return "Tweens";
        case Step::Debris: return "Debris";
        case Step::ScriptHosts: return "ScriptHosts";
        case Step::ScriptRunners: return "ScriptRunners";
        case Step::LoopbackFlush: return "LoopbackFlush";
        case Step::CharacterRespawns: return "CharacterRespawns";
        case Step::Network: return "Network";
        case Step::AudioListener: return "AudioListener";
        case Step::Render: return "Render";
        case Step::Hud: return "Hud";
        case Step::Present: return "Present";
        case Step::DebugTitle: return "DebugTitle";
    }
    return "?";
}

using FrameLoop = SessionFixture;

TEST_F(FrameLoop, OneFrameRunsItsStepsInOrder) {
    startSinglePlayer(placeJson());
    GameSession::Impl& s = impl();
    std::vector<std::string> order;
    s.frameProbe = [&order](Step step) { order.emplace_back(stepName(step)); };

    // What the game sees of the frame, written into the same list where it happens.
    RunService* run = s.dataModel->runService<RunService>();
    double gameTimeBefore = s.dataModel->gameTime;
    double steppedTime = -1;
    run->bindToRenderStep("probe", 0, [&order](double) { order.emplace_back("(render binding)"); });
    Connection rendered = run->RenderStepped.add([&order](const std::vector<Value>&) { order.emplace_back("(RenderStepped)"); });
    Connection stepped = run->Stepped.add([&](const std::vector<Value>& args) {
        order.emplace_back("(Stepped)");
        steppedTime = args.at(0).asNumber();
    });
    Connection heartbeat = run->Heartbeat.add([&order](const std::vector<Value>&) { order.emplace_back("(Heartbeat)"); });
    auto doomed = std::make_shared<Folder>();
    doomed->setParent(s.dataModel->workspace()->shared_from_this());
    s.dataModel->debris<Debris>()->addItem(doomed, 0, s.dataModel->gameTime);
    Connection destroyed = doomed->Destroying.add([&order](const std::vector<Value>&) { order.emplace_back("(destroyed)"); });

    ASSERT_TRUE(frame(2.5 / 60.0));  // two fixed steps
    const std::vector<std::string> expected = {
        "ClearMouseDelta", "PollWindow", "Resize", "InputHandOver", "BackgroundResults", "PreviewDialog",
        "UpdateMouse", "GameTime", "RenderBindings", "(render binding)", "RenderStepped", "(RenderStepped)",
        "Stepped", "(Stepped)", "TempMultiplayer", "Animators", "Physics", "Animators", "Physics", "Joints",
        "Heartbeat", "(Heartbeat)", "Tweens", "Debris", "(destroyed)", "ScriptHosts", "ScriptRunners",
        "LoopbackFlush", "CharacterRespawns", "Network", "AudioListener", "Render", "Hud", "Present", "DebugTitle"};
    EXPECT_EQ(order, expected);
    // Stepped sees the game time already advanced by the frame's step.
    EXPECT_NEAR(steppedTime - gameTimeBefore, 2.5 / 60.0, 0.01);
    EXPECT_DOUBLE_EQ(steppedTime, s.dataModel->gameTime);
    // The camera's viewport is the frame's size.
    EXPECT_EQ(s.dataModel->workspace()->camera()->ViewportSize, (Vec2{160, 90}));
}

// A long frame advances the game no further than its fixed steps take the physics: scripts,
// tweens and the game's clock stay in step with the physics, and the game runs slower than real
// time.
TEST_F(FrameLoop, LongFramesAdvanceTheGameOnlyAsFarAsTheirSteps) {
    startSinglePlayer(placeJson());
    GameSession::Impl& s = impl();
    int physicsSteps = 0;
    s.frameProbe = [&](Step step) { physicsSteps += step == Step::Physics; };
    double heartbeats = 0;
    Connection heartbeat = s.dataModel->runService<RunService>()->Heartbeat.add(
        [&](const std::vector<Value>& args) { heartbeats += args.at(0).asNumber(); });
    const double before = s.dataModel->gameTime;
    const double accumulator = s.clock.accumulator;
    for (double seconds : {0.5, 0.1, 0.1, 0.07}) {
        ASSERT_TRUE(frame(seconds));
        const double advanced = s.dataModel->gameTime - before;
        EXPECT_NEAR(advanced, (physicsSteps)*GameSession::Impl::kFixedStep + s.clock.accumulator - accumulator, 1e-9)
            << seconds;
        EXPECT_NEAR(heartbeats, advanced, 1e-9) << seconds;
        EXPECT_LE(physicsSteps, 4 * 4);
    }
    EXPECT_GE(physicsSteps, 15);
}

TEST_F(FrameLoop, FixedStepsTable) {
    startSinglePlayer(placeJson());
    GameSession::Impl& s = impl();
    constexpr double step = GameSession::Impl::kFixedStep;
    struct Case {
        double accumulator, dt;
        int steps;
        double left;
    };
    const std::vector<Case> cases = {
        {0, step, 1, 0},                // exactly one step's worth runs one step
        {0, 0.01, 0, 0.01},             // less than a step waits for the next frame
        {0.01, 0.01, 1, 0.02 - step},   // and is added to it
        {0, 4 * step + 0.01, 4, 0},     // four steps drop the rest
        {0, 0.1, 4, 0},                 // a capped frame
        {0, 3.5 * step, 3, 0.5 * step},
    };
    for (const Case& c : cases) {
        s.clock.accumulator = c.accumulator;
        EXPECT_EQ(s.runFixedSteps(c.dt), c.steps) << c.accumulator << " + " << c.dt;
        EXPECT_NEAR(s.clock.accumulator, c.left, 1e-12) << c.accumulator << " + " << c.dt;
    }
}

TEST_F(FrameLoop, GoneAnimatorsAreDroppedAndLooseOnesKept) {
    startSinglePlayer(placeJson());
    GameSession::Impl& s = impl();
    size_t tracked = s.animators.size();

    auto inGame = std::make_shared<Animator>();
    inGame->setParent(s.dataModel->workspace()->shared_from_this());
    ASSERT_EQ(s.animators.size(), tracked + 1);  // seen as it entered the tree
    auto loose = std::make_shared<Animator>();
    s.animators.push_back(loose);  // outside any data model: skipped, kept

    inGame->destroy();
    inGame.reset();
    ASSERT_TRUE(frame(1.0 / 60.0 + 0.001));
    ASSERT_EQ(s.animators.size(), tracked + 1);
    EXPECT_EQ(s.animators.back().lock(), loose);
}

TEST_F(FrameLoop, AScriptErrorIsLoggedAndTheGameGoesOn) {
    LogCapture log;
    startSinglePlayer(placeJson("", serverScript("Broken", "error('boom at start')") + ", " +
                                        serverScript("Ticker", R"(local n = 0
game:GetService('RunService').Heartbeat:Connect(function()
    n += 1
    workspace:SetAttribute('Ticks', n)
    if n == 3 then error('boom in a handler') end
end))")));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(frame());
    EXPECT_EQ(impl().dataModel->workspace()->getAttribute("Ticks").asNumber(), 10);
    int startErrors = 0;
    int handlerErrors = 0;
    for (const std::string& line : log.lines()) {
        if (line.rfind("[Server]", 0) != 0) continue;
        startErrors += line.find("boom at start") != std::string::npos;
        handlerErrors += line.find("boom in a handler") != std::string::npos;
    }
    EXPECT_GE(startErrors, 1);
    EXPECT_GE(handlerErrors, 1);
}

TEST_F(FrameLoop, DebugTitleClockRestartsEachSecondOnlyWithDebug) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        makeSession();
        SessionInfo info = singlePlayer(placeJson());
        info.debug = debug;
        std::string error;
        ASSERT_TRUE(session->start(std::move(info), error)) << error;
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(frame(0.1));
        if (debug) {
            EXPECT_LT(impl().clock.frames, 12);  // restarted after a second
            EXPECT_LT(impl().clock.titleClock, 1.0);
        } else {
            EXPECT_EQ(impl().clock.frames, 12);
        }
        session.reset();
    }
}

TEST_F(FrameLoop, DebugTitleCountsRealTimeBelowTenFramesASecond) {
    makeSession();
    SessionInfo info = singlePlayer(placeJson());
    info.debug = true;
    info.gameName = "Slow";
    std::string error;
    ASSERT_TRUE(session->start(std::move(info), error)) << error;
    // Frames of 0.28 s: the step is capped at 0.1 s, the rate is about 3.6 a second.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame(0.28));
    EXPECT_EQ(impl().clock.frames, 0);
    EXPECT_EQ(impl().debugTitle.rfind("Slow - Brivel [4 fps,", 0), 0u) << impl().debugTitle;
}

TEST_F(FrameLoop, ALongDebugTitleIsCutBetweenCharacters) {
    // Game names of two-, three- and four-byte characters, each long enough to be cut somewhere
    // inside one: the title keeps whole characters only.
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        for (std::size_t lead = 0; lead < character.size(); ++lead) {
            SCOPED_TRACE(::testing::Message() << character.size() << "-byte characters after " << lead << " letters");
            makeSession();
            SessionInfo info = singlePlayer(placeJson());
            info.debug = true;
            info.gameName = std::string(lead, 'a');
            for (int i = 0; i < 200; ++i) info.gameName += character;
            std::string error;
            ASSERT_TRUE(session->start(std::move(info), error)) << error;
            for (int i = 0; i < 12; ++i) ASSERT_TRUE(frame(0.1));
            const std::string& title = impl().debugTitle;
            ASSERT_FALSE(title.empty());
            EXPECT_LE(title.size(), 255u);
            EXPECT_GT(title.size(), 255u - character.size());
            EXPECT_EQ((title.size() - lead) % character.size(), 0u) << "a character is split";
            session.reset();
        }
    }
}

TEST_F(FrameLoop, DebugLogsAFrameOfOverASecond) {
    struct Case {
        bool debug;
        double seconds;
        bool logged;
    } cases[] = {{true, 1.5, true}, {true, 0.9, false}, {false, 1.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "debug " << c.debug << ", " << c.seconds << " s");
        makeSession();
        SessionInfo info = singlePlayer(placeJson());
        info.debug = c.debug;
        std::string error;
        ASSERT_TRUE(session->start(std::move(info), error)) << error;
        LogCapture log;
        ASSERT_TRUE(frame(c.seconds));
        ASSERT_TRUE(frame());
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{"[Game] A frame took 1.50 s"} : std::vector<std::string>{};
        EXPECT_EQ(log.linesStartingWith("[Game] A frame took"), expected);
        session.reset();
    }
}

TEST_F(FrameLoop, PreviewDialogShowsOnceOnTheFirstFrame) {
    struct Case {
        const char* name;
        DialogKind kind;
    };
    for (const Case& c : {Case{"banned", DialogKind::Banned}, Case{"Disconnected", DialogKind::Notice}}) {
        SCOPED_TRACE(c.name);
        setenv("BRIVEL_PREVIEW_DIALOG", c.name, 1);
        startSinglePlayer(placeJson());
        unsetenv("BRIVEL_PREVIEW_DIALOG");
        GameUi::Impl& hud = impl().gameUi->impl();
        EXPECT_FALSE(hud.dialogOpen);
        ASSERT_TRUE(frame());
        EXPECT_TRUE(hud.dialogOpen);
        EXPECT_EQ(hud.dialogKind, static_cast<int>(c.kind));
        hud.dialogOpen = false;
        ASSERT_TRUE(frame());
        EXPECT_FALSE(hud.dialogOpen);
        session.reset();
    }
}

TEST_F(FrameLoop, HudTakingTheKeyboardReleasesHeldInput) {
    startSinglePlayer(placeJson());
    GameSession::Impl& s = impl();
    auto* input = s.dataModel->userInputService<UserInputService>();
    int ended = 0;
    Connection endedConnection = input->InputEnded.add([&ended](const std::vector<Value>&) { ++ended; });
    input->injectKey(119, true);  // W
    input->injectMouseButton(0, true);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(s.hudHadKeyboard);
    EXPECT_EQ(ended, 0);

    s.gameUi->impl().menuOpen = true;
    ASSERT_TRUE(frame());
    EXPECT_TRUE(s.hudHadKeyboard);
    EXPECT_TRUE(input->heldKeys.empty());
    EXPECT_FALSE(input->mouseButtonsDown[0]);
    EXPECT_EQ(ended, 2);

    // Held again while the HUD keeps the keyboard: released only when it takes it anew.
    input->injectKey(119, true);
    ASSERT_TRUE(frame());
    EXPECT_EQ(ended, 2);
    s.gameUi->impl().menuOpen = false;
    ASSERT_TRUE(frame());
    EXPECT_FALSE(s.hudHadKeyboard);
}

}  // namespace
}  // namespace brivel::test
