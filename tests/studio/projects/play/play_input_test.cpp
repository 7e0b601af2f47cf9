// The play test's input: the focus gate and the release of held input, the play view's
// rectangle, cursor deltas and the locked cursor, the HUD seeing input first, the cursor queries,
// the player mouse, and the HUD drawn over the play view through Dear ImGui.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "ImGuiGlContext.h"
#include "PlayFixture.h"
#include "classes/InputObject.h"
#include "classes/Mouse.h"
#include "classes/UserInputService.h"
#include "core/Camera.h"
#include "core/Workspace.h"
#include "gui/GameUi.h"
#include "gui/GameUiImpl.h"

namespace studio::test {
namespace {

const auto* const gUserFolders = ::testing::AddGlobalTestEnvironment(new UserFolders);

constexpr int kKeyW = 119;  // the KeyCode values scripts see
constexpr int kKeyA = 97;

// What the game's input service fired, in order: "began key 119", "ended button 0", ...
class InputRecord {
public:
    explicit InputRecord(brivel::UserInputService& input) {
        connections.push_back(input.InputBegan.add([this](const std::vector<brivel::Value>& args) { add("began", args); }));
        connections.push_back(input.InputEnded.add([this](const std::vector<brivel::Value>& args) { add("ended", args); }));
    }
    ~InputRecord() {
        for (brivel::Connection& connection : connections) connection.disconnect();
    }
    std::vector<std::string> events;

private:
    void add(const char* what, const std::vector<brivel::Value>& args) {
        auto object = std::dynamic_pointer_cast<brivel::InputObject>(args.at(0).asInstance());
        if (!object) return;
        std::string text = what;
        if (object->userInputType == brivel::UserInputType::Keyboard) {
            text += " key " + std::to_string(object->keyCode);
        } else {
            text += " button " + std::to_string(static_cast<int>(object->userInputType));
        }
        events.push_back(text);
    }
    std::vector<brivel::Connection> connections;
};

class PlayInput : public PlayFixture {
protected:
    void SetUp() override {
        start(placeFiles("", ""));
        runtime.setViewportRect(10, 20, 160, 90);
        input = runtime.dataModel()->userInputService<brivel::UserInputService>();
        ASSERT_NE(input, nullptr);
        record = std::make_unique<InputRecord>(*input);
    }

    static std::string button(brivel::UserInputType type) { return std::to_string(static_cast<int>(type)); }

    brivel::UserInputService* input = nullptr;
    std::unique_ptr<InputRecord> record;
};

TEST_F(PlayInput, LosingFocusReleasesHeldKeysAndButtonsOnce) {
    // Without focus nothing reaches the game.
    runtime.onKey(GLFW_KEY_W, GLFW_PRESS, 0);
    runtime.onMouseButton(0, true, 50, 50, false);
    EXPECT_TRUE(record->events.empty());

    runtime.setFocus(true);
    runtime.onKey(GLFW_KEY_W, GLFW_PRESS, 0);
    runtime.onKey(GLFW_KEY_W, GLFW_REPEAT, 0);  // repeats never reach the game
    runtime.onKey(GLFW_KEY_A, GLFW_PRESS, 0);
    runtime.onMouseButton(0, true, 50, 50, false);
    const std::string left = button(brivel::UserInputType::MouseButton1);
    EXPECT_EQ(record->events, (std::vector<std::string>{"began key 119", "began key 97", "began button " + left}));
    EXPECT_EQ(runtime.session()->heldKeys, (std::set<int>{kKeyA, kKeyW}));
    EXPECT_EQ(runtime.session()->heldButtons, (std::set<int>{0}));

    record->events.clear();
    runtime.setFocus(false);
    EXPECT_EQ(record->events, (std::vector<std::string>{"ended key 97", "ended key 119", "ended button " + left}));
    EXPECT_TRUE(input->heldKeys.empty());
    EXPECT_FALSE(input->mouseButtonsDown[0]);
    EXPECT_TRUE(runtime.session()->heldKeys.empty());
    EXPECT_TRUE(runtime.session()->heldButtons.empty());
    EXPECT_FALSE(runtime.focused);

    record->events.clear();
    runtime.setFocus(false);
    runtime.onKey(GLFW_KEY_W, GLFW_RELEASE, 0);
    EXPECT_TRUE(record->events.empty());
}

TEST_F(PlayInput, PausingReleasesHeldKeysAndButtonsSoNothingIsHeldAfterResuming) {
    runtime.setFocus(true);
    runtime.onKey(GLFW_KEY_W, GLFW_PRESS, 0);
    runtime.onMouseButton(1, true, 50, 50, false);
    ASSERT_EQ(input->heldKeys, (std::set<int>{kKeyW}));
    record->events.clear();

    // W is let go while paused, where the gate drops every key.
    runtime.pause();
    runtime.onKey(GLFW_KEY_W, GLFW_RELEASE, 0);
    runtime.onMouseButton(1, false, 50, 50, false);
    const std::string right = button(brivel::UserInputType::MouseButton2);
    EXPECT_EQ(record->events, (std::vector<std::string>{"ended key 119", "ended button " + right}));
    runtime.resume();
    EXPECT_TRUE(input->heldKeys.empty());
    EXPECT_FALSE(input->mouseButtonsDown[1]);
    EXPECT_TRUE(runtime.session()->heldKeys.empty());
    EXPECT_TRUE(runtime.session()->heldButtons.empty());

    // Held again after resuming, W is the game's once more.
    record->events.clear();
    runtime.onKey(GLFW_KEY_W, GLFW_PRESS, 0);
    EXPECT_EQ(record->events, (std::vector<std::string>{"began key 119"}));
}

TEST_F(PlayInput, PressesOutsideThePlayViewAreDroppedButReleasesPass) {
    runtime.setFocus(true);
    struct Case {
        int button;
        bool down;
        double x, y;
        bool locked;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {0, true, 5, 50, false, false},    // left of the view
        {0, true, 50, 15, false, false},   // above it
        {0, true, 171, 50, false, false},  // right of it
        {0, true, 50, 111, false, false},  // below it
        {0, true, 170, 110, false, true},  // its far corner still counts
        {0, false, 500, 500, false, true}, // a release anywhere
        {1, true, 500, 500, true, true},   // a press while the cursor is locked
        {1, false, 500, 500, true, true},
        {3, true, 50, 50, false, false},   // no button beyond the middle one
    };
    for (const Case& c : cases) {
        record->events.clear();
        runtime.onMouseButton(c.button, c.down, c.x, c.y, c.locked);
        EXPECT_EQ(record->events.size(), c.reaches ? 1u : 0u) << c.button << " at " << c.x << ", " << c.y;
    }
    EXPECT_TRUE(runtime.session()->heldButtons.empty());
}

TEST_F(PlayInput, CursorMovesAreLocalAndALockedCursorOnlyMovesTheDelta) {
    runtime.setFocus(true);
    runtime.onCursor(60, 70, false);  // the first event has no delta
    EXPECT_EQ(input->mouseLocation, (brivel::Vec2{50, 50}));
    EXPECT_EQ(input->mouseDelta, (brivel::Vec2{0, 0}));
    runtime.onCursor(65, 72, false);
    EXPECT_EQ(input->mouseLocation, (brivel::Vec2{55, 52}));
    EXPECT_EQ(input->mouseDelta, (brivel::Vec2{5, 2}));

    // Locked: the position stays, the deltas add up.
    runtime.onCursor(100, 100, true);
    runtime.onCursor(90, 110, true);
    EXPECT_EQ(input->mouseLocation, (brivel::Vec2{55, 52}));
    EXPECT_EQ(input->mouseDelta, (brivel::Vec2{30, 40}));

    // Each frame starts the delta afresh.
    frames(1);
    EXPECT_EQ(input->mouseDelta, (brivel::Vec2{0, 0}));

    // After focus comes back, the first move has no delta again.
    runtime.setFocus(false);
    runtime.setFocus(true);
    runtime.onCursor(20, 30, false);
    EXPECT_EQ(input->mouseDelta, (brivel::Vec2{0, 0}));
    EXPECT_EQ(input->mouseLocation, (brivel::Vec2{10, 10}));
}

TEST_F(PlayInput, ThePlayerMouseFollowsTheGamesInput) {
    runtime.setFocus(true);
    brivel::Mouse& mouse = *runtime.session()->mouse;
    std::vector<std::string> fired;
    std::vector<brivel::Connection> connections;
    const std::vector<std::pair<const char*, brivel::Signal*>> signals = {
        {"Button1Down", &mouse.Button1Down}, {"Button1Up", &mouse.Button1Up}, {"Button2Down", &mouse.Button2Down},
        {"Move", &mouse.Move}, {"WheelForward", &mouse.WheelForward}, {"WheelBackward", &mouse.WheelBackward}};
    for (const auto& [name, signal] : signals) {
        std::string label = name;
        connections.push_back(signal->add([&fired, label](const std::vector<brivel::Value>&) { fired.push_back(label); }));
    }
    runtime.onMouseButton(0, true, 150, 100, false);
    runtime.onMouseButton(0, false, 150, 100, false);
    runtime.onMouseButton(1, true, 150, 100, false);
    runtime.onCursor(150, 101, false);
    runtime.onScroll(150, 101, 1);
    runtime.onScroll(150, 101, -1);
    EXPECT_EQ(fired, (std::vector<std::string>{"Button1Down", "Button1Up", "Button2Down", "Move", "WheelForward",
                                               "WheelBackward"}));
    for (brivel::Connection& connection : connections) connection.disconnect();

    // Locked to the centre, the mouse points through the middle of the view; with nothing there
    // the hit lies 1000 studs along the ray.
    input->mouseBehavior = brivel::MouseBehavior::LockCenter;
    auto camera = runtime.dataModel()->workspace()->camera();
    camera->CFrame = brivel::CFrame::lookAt(brivel::Vec3{0, 50, 0}, brivel::Vec3{0, 100, 0}, brivel::Vec3{0, 0, -1});
    frames(1);
    EXPECT_EQ(mouse.X, 80);
    EXPECT_EQ(mouse.Y, 45);
    EXPECT_EQ(mouse.ViewSizeX, 160);
    EXPECT_FALSE(mouse.Target.lock());
    EXPECT_NEAR(mouse.Hit.position.y, 1050, 1e-3);
}

TEST_F(PlayInput, TheHudSeesInputFirstAndTheCursorQueriesFollowIt) {
    runtime.setFocus(true);
    brivel::GameUi& hud = *runtime.session()->gameUi;
    EXPECT_FALSE(runtime.wantsLockedCursor());
    EXPECT_FALSE(runtime.wantsHiddenCursor());
    input->mouseBehavior = brivel::MouseBehavior::LockCenter;
    input->mouseIconEnabled = false;
    EXPECT_TRUE(runtime.wantsLockedCursor());
    EXPECT_TRUE(runtime.wantsHiddenCursor());

    // W held, then Escape: the HUD takes Escape and opens its menu, the game never sees it.
    runtime.onKey(GLFW_KEY_W, GLFW_PRESS, 0);
    runtime.onKey(GLFW_KEY_ESCAPE, GLFW_PRESS, 0);
    EXPECT_TRUE(hud.menuOpen());
    EXPECT_EQ(record->events, (std::vector<std::string>{"began key 119"}));
    // While the menu is open the cursor is the HUD's.
    EXPECT_FALSE(runtime.wantsLockedCursor());
    EXPECT_FALSE(runtime.wantsHiddenCursor());
    // The step after the HUD took the keyboard releases what the game held.
    frames(1);
    EXPECT_TRUE(input->heldKeys.empty());
    EXPECT_EQ(record->events.back(), "ended key 119");

    // Paused, the game asks nothing of the cursor.
    runtime.onKey(GLFW_KEY_ESCAPE, GLFW_PRESS, 0);
    EXPECT_FALSE(hud.menuOpen());
    EXPECT_TRUE(runtime.wantsLockedCursor());
    runtime.pause();
    EXPECT_FALSE(runtime.wantsLockedCursor());
    EXPECT_FALSE(runtime.wantsHiddenCursor());
    EXPECT_FALSE(runtime.onChar('x'));
}

TEST_F(PlayInput, ThePlayersGuiIsDrawnOverThePlayView) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    // A new test with a screen GUI: a red frame at (600, 450), 80 x 60, in an 800 x 600 view,
    // clear of the HUD's own corners.
    runtime.stop();
    start(placeFiles("", "", R"("StarterGui": {"children": [{"class": "ScreenGui", "name": "Hud",
        "properties": {"IgnoreGuiInset": true}, "children": [{"class": "Frame", "name": "Box",
        "properties": {"Position": [0, 600, 0, 450], "Size": [0, 80, 0, 60], "BackgroundColor3": "#ff0000",
        "BorderSizePixel": 0}}]}]})"));
    ImGuiGlContext gl(860, 640);
    std::string error;
    ASSERT_TRUE(gl.init(error)) << error;
    int device = 1;
    for (int i = 0; i < 2; ++i) {
        gl.frame([&](ImDrawList& list) { runtime.drawUi(&list, 30, 20, 800, 600, 1.0 / 60.0, &device); });
    }
    const brivel::test::Rgba red{255, 0, 0, 255};
    const brivel::test::Rgba clear{0, 0, 51, 255};
    EXPECT_EQ(gl.at(30 + 640, 20 + 480), red);
    EXPECT_EQ(gl.at(30 + 601, 20 + 451), red);
    EXPECT_EQ(gl.at(30 + 678, 20 + 508), red);
    EXPECT_EQ(gl.at(30 + 598, 20 + 480), clear);
    EXPECT_EQ(gl.at(30 + 682, 20 + 480), clear);
    EXPECT_EQ(gl.at(30 + 640, 20 + 512), clear);
    gl.makeCurrent();
    runtime.stop();  // the overlay textures go while the context is current
    gl.release();
}

}  // namespace
}  // namespace studio::test
