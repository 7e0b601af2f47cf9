// The game window under a real X server (Xvfb): creation, size, closing and the input path.
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "classes/InputObject.h"
#include "core/DataModel.h"
#include "platform/AssetStore.h"
#include "render/MeshCache.h"
#include "render/Renderer.h"
#include "render/Window.h"

namespace brivel {
namespace {

bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

#define REQUIRE_DISPLAY() \
    if (!haveDisplay()) GTEST_SKIP() << "needs an X server (run under xvfb-run)"

// Polls until the condition holds, at most about a second.
template <typename Condition>
bool pollUntil(Window& window, Condition condition) {
    for (int i = 0; i < 100; ++i) {
        window.poll();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Whether the drawable size becomes width by height within about a second.
::testing::AssertionResult reachesSize(Window& window, int width, int height) {
    int w = 0;
    int h = 0;
    if (pollUntil(window, [&] {
            window.framebufferSize(w, h);
            return w == width && h == height;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "framebuffer is " << w << "x" << h;
}

GLFWwindow* glfwOf(const Window& window) { return static_cast<GLFWwindow*>(window.nativeHandle()); }

// Records what reaches the input service, as text.
struct ServiceRecorder {
    std::shared_ptr<UserInputService> service = std::make_shared<UserInputService>();
    std::vector<std::string> events;

    ServiceRecorder() {
        auto record = [this](const char* what) {
            return [this, what](const std::vector<Value>& args) {
                auto input = std::dynamic_pointer_cast<InputObject>(args.at(0).asInstance());
                std::string line = what;
                if (input) {
                    line += " type=" + std::to_string(int(input->userInputType)) +
                            " key=" + std::to_string(input->keyCode) +
                            " delta=" + std::to_string(int(input->delta.x)) + "," + std::to_string(int(input->delta.y));
                }
                events.push_back(line);
            };
        };
        service->InputBegan.add(record("began"), false);
        service->InputEnded.add(record("ended"), false);
        service->InputChanged.add(record("changed"), false);
    }
};

// A created window whose unconsumed input goes to a recorded service.
class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        std::string error;
        ASSERT_TRUE(window.create(200, 100, "input", false, error)) << error;
        window.inputSink = recorder.service.get();
    }

    Window window;
    ServiceRecorder recorder;
};

TEST(WindowKeys, TranslateKeyTable) {
    const std::pair<int, int> cases[] = {
        {GLFW_KEY_A, 97},        {GLFW_KEY_Z, 122},       {GLFW_KEY_0, 48},           {GLFW_KEY_9, 57},
        {GLFW_KEY_F1, 282},      {GLFW_KEY_F12, 293},     {GLFW_KEY_ESCAPE, 27},      {GLFW_KEY_ENTER, 13},
        {GLFW_KEY_TAB, 9},       {GLFW_KEY_BACKSPACE, 8}, {GLFW_KEY_INSERT, 277},     {GLFW_KEY_DELETE, 127},
        {GLFW_KEY_RIGHT, 275},   {GLFW_KEY_LEFT, 276},    {GLFW_KEY_DOWN, 274},       {GLFW_KEY_UP, 273},
        {GLFW_KEY_PAGE_UP, 280}, {GLFW_KEY_PAGE_DOWN, 281}, {GLFW_KEY_HOME, 278},     {GLFW_KEY_END, 279},
        {GLFW_KEY_LEFT_SHIFT, 304}, {GLFW_KEY_LEFT_CONTROL, 306}, {GLFW_KEY_LEFT_ALT, 308},
        {GLFW_KEY_RIGHT_SHIFT, 303}, {GLFW_KEY_RIGHT_CONTROL, 305}, {GLFW_KEY_RIGHT_ALT, 307},
        {GLFW_KEY_SPACE, 32},    {GLFW_KEY_APOSTROPHE, 0}, {GLFW_KEY_CAPS_LOCK, 0},   {GLFW_KEY_F13, 0},
        {GLFW_KEY_KP_1, 0},      {GLFW_KEY_LEFT_SUPER, 0}, {GLFW_KEY_MENU, 0},        {GLFW_KEY_UNKNOWN, 0},
    };
    for (const auto& [key, code] : cases) EXPECT_EQ(Window::translateKey(key), code) << "GLFW key " << key;
}

TEST(Window, WithoutNativeWindowReportsNothing) {
    Window window;
    int width = -1;
    int height = -1;
    window.framebufferSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    double x = -1;
    double y = -1;
    window.cursorPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(window.shouldClose());
    EXPECT_EQ(window.nativeHandle(), nullptr);
    window.requestClose();
    window.toggleFullscreen();
    EXPECT_FALSE(window.isFullscreen());
}

TEST(Window, GlfwStartsWithTheFirstWindowAndEndsWithTheLast) {
    REQUIRE_DISPLAY();
    ASSERT_EQ(GlfwUse::users(), 0);
    {
        auto first = std::make_unique<Window>();
        EXPECT_TRUE(GlfwUse::available());
        {
            Window second;
            EXPECT_EQ(GlfwUse::users(), 2);
            std::string error;
            EXPECT_TRUE(second.create(64, 48, "second", false, error)) << error;
        }
        EXPECT_EQ(GlfwUse::users(), 1);
        EXPECT_TRUE(GlfwUse::available());
        std::string error;
        EXPECT_TRUE(first->create(64, 48, "first", false, error)) << error;
    }
    EXPECT_EQ(GlfwUse::users(), 0);
    EXPECT_FALSE(GlfwUse::available());
}

TEST(Window, OpensResizesAndCloses) {
    REQUIRE_DISPLAY();
    Window window;
    std::string error;
    ASSERT_TRUE(window.create(320, 200, "Brivel", false, error)) << error;
    EXPECT_TRUE(reachesSize(window, 320, 200));
    EXPECT_FALSE(window.shouldClose());

    glfwSetWindowSize(glfwOf(window), 400, 300);
    EXPECT_TRUE(reachesSize(window, 400, 300));

    window.requestClose();
    EXPECT_TRUE(window.shouldClose());
}

TEST(Window, FullscreenTogglesAndReturnsToItsPlace) {
    REQUIRE_DISPLAY();
    Window window;
    std::string error;
    ASSERT_TRUE(window.create(320, 200, "Brivel", false, error)) << error;
    window.poll();
    // F11 goes to the window alone: neither the hooks nor the service see the press.
    ServiceRecorder recorder;
    std::vector<std::string> hooks;
    window.inputSink = recorder.service.get();
    window.uiHooks.onKey = [&](int key, int action, int) {
        hooks.push_back(std::to_string(key) + ":" + std::to_string(action));
        return false;
    };
    Window::onKey(glfwOf(window), GLFW_KEY_F11, 0, GLFW_PRESS, 0);
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_EQ(window.windowedPlacement().width, 320);
    EXPECT_EQ(window.windowedPlacement().height, 200);
    EXPECT_TRUE(hooks.empty());
    // The release is an ordinary key event; the service ignores the up of a key never down.
    Window::onKey(glfwOf(window), GLFW_KEY_F11, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(hooks, std::vector<std::string>{"300:0"});
    EXPECT_TRUE(recorder.events.empty());

    window.toggleFullscreen();
    EXPECT_FALSE(window.isFullscreen());
    EXPECT_TRUE(reachesSize(window, 320, 200));
}

TEST(Window, CreatedFullScreenReturnsToTheDefaultPlaceAtTheModeSize) {
    REQUIRE_DISPLAY();
    Window window;
    std::string error;
    ASSERT_TRUE(window.create(320, 200, "full", true, error)) << error;
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_EQ(window.windowedPlacement().x, 100);
    EXPECT_EQ(window.windowedPlacement().y, 100);
    EXPECT_EQ(window.windowedPlacement().width, mode->width);
    EXPECT_EQ(window.windowedPlacement().height, mode->height);
    window.toggleFullscreen();
    EXPECT_FALSE(window.isFullscreen());
}

TEST_F(WindowInput, KeysReachTheHooksFirstAndRepeatsNeverReachTheService) {
    std::vector<std::string> order;
    bool consume = false;
    window.uiHooks.onKey = [&](int key, int action, int mods) {
        order.push_back("hook " + std::to_string(key) + ":" + std::to_string(action) + ":" + std::to_string(mods));
        return consume;
    };
    recorder.service->InputBegan.add([&](const std::vector<Value>&) { order.push_back("service began"); }, false);

    GLFWwindow* native = glfwOf(window);
    Window::onKey(native, GLFW_KEY_W, 17, GLFW_PRESS, GLFW_MOD_SHIFT);
    Window::onKey(native, GLFW_KEY_W, 17, GLFW_REPEAT, 0);
    Window::onKey(native, GLFW_KEY_W, 17, GLFW_REPEAT, 0);
    Window::onKey(native, GLFW_KEY_W, 17, GLFW_RELEASE, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"hook 87:1:1", "service began", "hook 87:2:0", "hook 87:2:0",
                                               "hook 87:0:0"}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"began type=8 key=119 delta=0,0",
                                                         "ended type=8 key=119 delta=0,0"}));

    // Consumed keys stop at the hooks; keys without a KeyCode reach the service and are dropped.
    recorder.events.clear();
    consume = true;
    Window::onKey(native, GLFW_KEY_E, 0, GLFW_PRESS, 0);
    consume = false;
    Window::onKey(native, GLFW_KEY_APOSTROPHE, 0, GLFW_PRESS, 0);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(recorder.service->heldKeys.empty());

    // Characters go to the hooks only.
    std::vector<uint32_t> chars;
    window.uiHooks.onChar = [&](uint32_t c) {
        chars.push_back(c);
        return false;
    };
    Window::onChar(native, 0x263A);
    EXPECT_EQ(chars, std::vector<uint32_t>{0x263A});
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(WindowInput, MouseButtonsScrollAndFocus) {
    std::vector<std::string> hooks;
    window.uiHooks.onMouseButton = [&](int button, bool down, double, double) {
        hooks.push_back("button " + std::to_string(button) + (down ? " down" : " up"));
        return button == 1;
    };
    window.uiHooks.onScroll = [&](double, double, double delta) {
        hooks.push_back("scroll " + std::to_string(int(delta)));
        return false;
    };
    GLFWwindow* native = glfwOf(window);
    Window::onMouseButton(native, 3, GLFW_PRESS, 0);  // dropped before the hooks
    Window::onMouseButton(native, 0, GLFW_PRESS, 0);
    Window::onMouseButton(native, 1, GLFW_PRESS, 0);  // consumed
    Window::onScroll(native, 5, 2);
    EXPECT_EQ(hooks, (std::vector<std::string>{"button 0 down", "button 1 down", "scroll 2"}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"began type=0 key=0 delta=0,0",
                                                         "changed type=3 key=0 delta=0,0"}));
    // Losing focus releases what is held; focus never goes through the hooks.
    recorder.events.clear();
    Window::onFocus(native, 0);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"ended type=0 key=0 delta=0,0"});
    EXPECT_EQ(hooks.size(), 3u);
}

TEST_F(WindowInput, CursorDeltasAndTheLockedMouse) {
    int hookMoves = 0;
    window.uiHooks.onMouseMove = [&](double, double) { return ++hookMoves == 2; };
    GLFWwindow* native = glfwOf(window);

    Window::onCursor(native, 10, 20);  // first event: no delta
    Window::onCursor(native, 15, 22);  // consumed by the hook, still moves the reference point
    Window::onCursor(native, 18, 30);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"changed type=4 key=0 delta=0,0",
                                                         "changed type=4 key=0 delta=3,8"}));
    EXPECT_EQ(recorder.service->mouseLocation, (Vec2{18, 30}));

    // Locking centres the cursor; the service's position then stays put and only deltas move.
    recorder.events.clear();
    window.applyMouseBehavior(MouseBehavior::LockCenter, true);
    EXPECT_EQ(glfwGetInputMode(native, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    double x = 0;
    double y = 0;
    window.cursorPosition(x, y);
    EXPECT_NEAR(x, 100, 1);
    EXPECT_NEAR(y, 50, 1);
    Window::onCursor(native, 100, 50);  // first after the mode change: no jump
    Window::onCursor(native, 104, 47);
    Window::onCursor(native, 110, 47);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"changed type=4 key=0 delta=0,0",
                                                         "changed type=4 key=0 delta=4,-3",
                                                         "changed type=4 key=0 delta=6,0"}));
    EXPECT_EQ(recorder.service->mouseLocation, (Vec2{18, 30}));
    EXPECT_EQ(recorder.service->mouseDelta, (Vec2{13, 5}));

    // A hidden icon without a lock only hides the cursor; repeating the call changes nothing.
    window.applyMouseBehavior(MouseBehavior::Default, false);
    EXPECT_EQ(glfwGetInputMode(native, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    Window::onCursor(native, 120, 60);
    glfwSetInputMode(native, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    window.applyMouseBehavior(MouseBehavior::Default, false);
    EXPECT_EQ(glfwGetInputMode(native, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    recorder.events.clear();
    Window::onCursor(native, 121, 61);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"changed type=4 key=0 delta=1,1"});
}

TEST(Window, RendererDrawsIntoTheWindowAndHasNoReadback) {
    REQUIRE_DISPLAY();
    Window window;
    std::string error;
    ASSERT_TRUE(window.create(160, 120, "render", false, error)) << error;
    Renderer renderer;
    RenderSettings settings;
    settings.vsync = false;
    ASSERT_TRUE(renderer.initWindow(window.nativeHandle(), 160, 120, settings, error)) << error;
    EXPECT_FALSE(renderer.adapterName().empty());
    EXPECT_EQ(renderer.frameShaderResource(), 0u);
    std::vector<uint8_t> pixels{1, 2, 3};
    int width = 7;
    int height = 9;
    EXPECT_FALSE(renderer.readback(pixels, width, height));
    EXPECT_EQ(pixels.size(), 3u);
    EXPECT_EQ(width, 7);
    renderer.present();
    renderer.resize(200, 150);
    EXPECT_EQ(renderer.width(), 200);
}

// The studio's viewport: the scene drawn into a frame of the window's own context, leaving the
// window's back buffer and swap interval to the window's owner.
TEST(Window, RendererDrawsOffscreenWithTheWindowsContext) {
    REQUIRE_DISPLAY();
    Window window;
    std::string error;
    ASSERT_TRUE(window.create(160, 120, "offscreen", false, error)) << error;
    Renderer renderer;
    RenderSettings settings;
    settings.vsync = false;
    ASSERT_TRUE(renderer.initOffscreen(window.nativeHandle(), 64, 48, settings, error)) << error;
    EXPECT_EQ(renderer.nativeContext(), window.nativeHandle());
    EXPECT_NE(renderer.frameShaderResource(), 0u);

    // The back buffer holds what the window's owner put there.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 160, 120);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::shared_ptr<DataModel> model = DataModel::create();
    AssetStore assets;
    MeshCache meshes{&assets};
    renderer.render(*model, meshes, assets);
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(renderer.readback(pixels, width, height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_NE(pixels[1], 255);  // the sky, not the green back buffer
    uint8_t back[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(80, 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 255);

    renderer.resize(32, 16);
    EXPECT_NE(renderer.frameShaderResource(), 0u);
    ASSERT_TRUE(renderer.readback(pixels, width, height));
    EXPECT_EQ(width, 32);
}

}  // namespace
}  // namespace brivel
