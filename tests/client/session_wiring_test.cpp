// The session's wiring: dialog names, the HUD's actions, the local player's mouse and its
// signals, and the window's input hooks.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "SessionFixture.h"
#include "classes/Humanoid.h"
#include "classes/Mouse.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/UserInputService.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/Workspace.h"
#include "gui/GameUiImpl.h"
#include "physics/PhysicsWorld.h"
#include "platform/WindowShown.h"
#include "render/Renderer.h"
#include "render/Window.h"

namespace brivel::test {
namespace {

using testing::LogCapture;
using SessionWiring = SessionFixture;

std::vector<std::string> linesOf(const LogCapture& log, const std::string& category) {
    return log.linesStartingWith("[" + category + "]");
}

TEST(DialogNames, MapToTheirKinds) {
    const std::vector<std::pair<std::string, DialogKind>> cases = {
        {"ban", DialogKind::Banned},           {"banned", DialogKind::Banned},
        {"kick", DialogKind::Kicked},          {"kicked", DialogKind::Kicked},
        {"shutdown", DialogKind::ShuttingDown}, {"disconnect", DialogKind::ConnectionLost},
        {"disconnected", DialogKind::ConnectionLost}, {"error", DialogKind::Error},
        {"Disconnected", DialogKind::Notice},  {"KICK", DialogKind::Notice},
        {"", DialogKind::Notice},              {"anything", DialogKind::Notice},
    };
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(GameSession::Impl::dialogKindFromName(name), kind) << '"' << name << '"';
    }
}

TEST_F(SessionWiring, HudActionsReachTheSession) {
    LogCapture log;
    startSinglePlayer(placeJson());
    GameSession::Impl& s = impl();
    GameUiActions& actions = s.gameUi->impl().actions;

    // Chat is logged, empty lines too; nothing else happens without temporary multiplayer.
    actions.sendChat("hello there");
    actions.sendChat("");
    EXPECT_EQ(linesOf(log, "Chat"), (std::vector<std::string>{"[Chat] hello there", "[Chat] "}));
    EXPECT_FALSE(actions.isFullscreen());

    // Reset kills the local character once; a dead one is left alone.
    std::shared_ptr<Model> character = s.dataModel->players<Players>()->LocalPlayer.lock()->character();
    auto humanoid = std::static_pointer_cast<Humanoid>(character->findFirstChildWhichIsA("Humanoid"));
    ASSERT_TRUE(humanoid);
    actions.resetCharacter();
    EXPECT_EQ(humanoid->Health, 0);
    actions.resetCharacter();
    const std::vector<std::string> game = linesOf(log, "Game");
    EXPECT_EQ(std::count(game.begin(), game.end(), "[Game] Character reset from the menu"), 1);

    EXPECT_FALSE(s.quitRequested);
    actions.leave();
    EXPECT_TRUE(s.quitRequested);
    EXPECT_EQ(linesOf(log, "Game").back(), "[Game] Player left the game from the menu");
}

TEST_F(SessionWiring, ResetWithoutACharacterDoesNothing) {
    LogCapture log;
    startSinglePlayer(R"({"services": {"Players": {"properties": {"CharacterAutoLoads": false}}}})");
    impl().resetCharacter();
    const std::vector<std::string> game = linesOf(log, "Game");
    EXPECT_EQ(std::count(game.begin(), game.end(), "[Game] Character reset from the menu"), 0);
}

class MouseWiring : public SessionFixture {
protected:
    void SetUp() override {
        startSinglePlayer(R"({"services": {
            "Players": {"properties": {"CharacterAutoLoads": false}},
            "Workspace": {"children": [
                {"class": "Part", "name": "Floor", "properties": {"Anchored": true, "Size": [64, 2, 64], "CFrame": [0, -1, 0]}},
                {"class": "Part", "name": "Ghost", "properties": {"Anchored": true, "CanCollide": false,
                 "Size": [4, 4, 4], "CFrame": [0, 5, 0]}}]}}})");
        GameSession::Impl& s = impl();
        camera = s.dataModel->workspace()->camera();
        camera->ViewportSize = Vec2{200, 100};
        input = s.dataModel->userInputService<UserInputService>();
        input->mouseLocation = Vec2{100, 50};  // the middle of the picture
        s.physics->updateBodies();
    }

    std::shared_ptr<Camera> camera;
    UserInputService* input = nullptr;
};

TEST_F(MouseWiring, RayHitAndTargetFollowThePointer) {
    GameSession::Impl& s = impl();
    Mouse& mouse = *s.mouse;
    auto ghost = std::static_pointer_cast<BasePart>(s.dataModel->workspace()->findFirstChild("Ghost"));

    // Looking straight down: the part that does not collide is still the target.
    camera->CFrame = CFrame::lookAt(Vec3{0, 20, 0}, Vec3{0, 0, 0}, Vec3{0, 0, -1});
    s.updateMouse();
    EXPECT_EQ(mouse.X, 100);
    EXPECT_EQ(mouse.Y, 50);
    EXPECT_EQ(mouse.ViewSizeX, 200);
    EXPECT_EQ(mouse.ViewSizeY, 100);
    EXPECT_EQ(mouse.Target.lock(), ghost);
    EXPECT_NEAR(mouse.Hit.position.y, 7, 1e-6);
    EXPECT_NEAR(mouse.ray.direction.y, -1, 1e-9);
    EXPECT_NEAR(mouse.Origin.position.y, 20, 1e-9);

    // The target filter is excluded, so the floor below it is hit.
    mouse.TargetFilter = ghost;
    s.updateMouse();
    EXPECT_EQ(mouse.Target.lock()->Name, "Floor");
    EXPECT_NEAR(mouse.Hit.position.y, 0, 1e-6);

    // Nothing under the pointer: Hit lies 1000 studs along the ray, no target.
    camera->CFrame = CFrame::lookAt(Vec3{0, 20, 0}, Vec3{0, 40, 0}, Vec3{0, 0, -1});
    s.updateMouse();
    EXPECT_FALSE(mouse.Target.lock());
    EXPECT_NEAR(mouse.Hit.position.y, 1020, 1e-6);
}

TEST_F(MouseWiring, LockCenterPutsThePointerInTheMiddle) {
    GameSession::Impl& s = impl();
    input->mouseLocation = Vec2{3, 7};
    s.updateMouse();
    EXPECT_EQ(s.mouse->X, 3);
    EXPECT_EQ(s.mouse->Y, 7);
    input->mouseBehavior = MouseBehavior::LockCenter;
    s.updateMouse();
    EXPECT_EQ(s.mouse->X, 100);
    EXPECT_EQ(s.mouse->Y, 50);
}

TEST_F(MouseWiring, MouseSignalsFollowTheInputService) {
    GameSession::Impl& s = impl();
    s.connectMouseEvents();
    std::vector<std::string> fired;
    std::vector<Connection> connections;
    Mouse& mouse = *s.mouse;
    const std::vector<std::pair<const char*, Signal*>> signals = {
        {"Button1Down", &mouse.Button1Down}, {"Button1Up", &mouse.Button1Up},   {"Button2Down", &mouse.Button2Down},
        {"Button2Up", &mouse.Button2Up},     {"Move", &mouse.Move},             {"WheelForward", &mouse.WheelForward},
        {"WheelBackward", &mouse.WheelBackward}, {"Idle", &mouse.Idle}};
    for (const auto& [name, signal] : signals) {
        std::string label = name;
        connections.push_back(signal->add([&fired, label](const std::vector<Value>&) { fired.push_back(label); }));
    }
    input->injectMouseButton(0, true);
    input->injectMouseButton(0, false);
    input->injectMouseButton(1, true);
    input->injectMouseButton(1, false);
    input->injectMouseButton(2, true);  // the middle button has no mouse signal
    input->injectMouseMove(Vec2{10, 10}, Vec2{1, 1});
    input->injectWheel(1);
    input->injectWheel(-1);
    input->injectWheel(0);
    input->injectKey(119, true);  // keys have none either
    EXPECT_EQ(fired, (std::vector<std::string>{"Button1Down", "Button1Up", "Button2Down", "Button2Up", "Move",
                                               "WheelForward", "WheelBackward", "WheelBackward"}));
}

// A session in a real window on the virtual display; skipped without a display, as the other
// window tests are.
class WindowSession : public SessionFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        SessionFixture::SetUp();
    }

    void startInWindow() {
        config.width = 320;
        config.height = 200;
        session = std::make_unique<GameSession>(config, nullptr);
        std::string error;
        ASSERT_TRUE(session->start(singlePlayer(placeJson()), error)) << error;
    }
};

TEST_F(WindowSession, HudSeesWindowInputFirstAndRunEndsWhenTheWindowCloses) {
    startInWindow();
    GameSession::Impl& s = impl();
    ASSERT_TRUE(s.window && s.gameUi);
    EXPECT_EQ(s.window->inputSink, s.dataModel->userInputService<UserInputService>());

    // Escape through the hooks opens the HUD's menu and is not handed to the game.
    ASSERT_TRUE(s.window->uiHooks.onKey && s.window->uiHooks.onChar && s.window->uiHooks.onMouseButton &&
                s.window->uiHooks.onMouseMove && s.window->uiHooks.onScroll);
    EXPECT_TRUE(s.window->uiHooks.onKey(256, 1, 0));  // Escape pressed
    EXPECT_TRUE(s.gameUi->menuOpen());

    // The launcher's "window shown" socket hears from the first presented frame.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    setenv(kWindowShownFdVariable, std::to_string(ends[1]).c_str(), 1);

    int frames = 0;
    s.frameProbe = [&](FrameStep step) {
        if (step == FrameStep::DebugTitle && ++frames == 3) s.window->requestClose();
    };
    EXPECT_EQ(session->run(), 0);
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(session->exitMessage().empty());
    char byte = 0;
    EXPECT_EQ(read(ends[0], &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    EXPECT_EQ(getenv(kWindowShownFdVariable), nullptr);
    close(ends[0]);
    unsetenv(kWindowShownFdVariable);
}

TEST_F(WindowSession, FramesFollowTheWindowSize) {
    startInWindow();
    GameSession::Impl& s = impl();
    ASSERT_TRUE(frame());
    int width = 0;
    int height = 0;
    s.window->framebufferSize(width, height);
    EXPECT_EQ(s.dataModel->workspace()->camera()->ViewportSize, (Vec2{double(width), double(height)}));
    EXPECT_EQ(s.renderer->width(), width);
    EXPECT_EQ(s.renderer->height(), height);
}

}  // namespace
}  // namespace brivel::test
