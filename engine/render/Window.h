#pragma once

#include <string>

#include "classes/UserInputService.h"
#include "render/GlfwLibrary.h"
#include "render/UiInputHooks.h"

struct GLFWwindow;

namespace brivel {

// The client's desktop window: a GLFW window owning an OpenGL 3.3 core context that the
// renderer draws into. Its callbacks turn window events into the engine's input path: hooks
// first, then the input service. Main thread only; every callback runs inside poll().
class Window {
public:
    // Starts GLFW when this is the first live window (a failed start shows as a failed create).
    Window();
    // Destroys the native window; the last window terminates GLFW.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window (full screen at the primary monitor's mode when asked and possible).
    // False with "could not create the game window" when GLFW cannot make it.
    bool create(int width, int height, const std::string& title, bool fullscreen, std::string& error);
    // Handles pending events; every callback below runs inside this call.
    void poll();
    // True when there is no native window or it was asked to close.
    bool shouldClose() const;
    void requestClose();
    // The GLFW window (its context is the renderer's), null without a native window.
    void* nativeHandle() const;
    void setTitle(const std::string& title);
    // Cursor in window pixels; 0, 0 without a native window.
    void cursorPosition(double& x, double& y) const;
    // Drawable size in pixels; 0 by 0 without a native window or while minimised.
    void framebufferSize(int& width, int& height) const;
    // Sets the cursor mode for the behaviour; does nothing when both values are unchanged.
    void applyMouseBehavior(MouseBehavior behavior, bool iconEnabled);
    bool isFullscreen() const;
    // Moves the window onto the primary monitor, or back to where it was before.
    void toggleFullscreen();
    // GLFW key number to KeyCode value; 0 for keys without one.
    static int translateKey(int glfwKey);

    // GLFW callbacks; each finds its window through the GLFW user pointer.
    static void onKey(GLFWwindow* native, int key, int scancode, int action, int mods);
    static void onMouseButton(GLFWwindow* native, int button, int action, int mods);
    static void onCursor(GLFWwindow* native, double x, double y);
    static void onScroll(GLFWwindow* native, double xoffset, double yoffset);
    static void onFocus(GLFWwindow* native, int focused);
    static void onChar(GLFWwindow* native, unsigned int codepoint);

    // Receives unconsumed input; set and cleared by the owner.
    UserInputService* inputSink = nullptr;
    // Offered each input event first; emptied by the owner before what they call goes away.
    UiInputHooks uiHooks;

    // The windowed placement restored when leaving full screen.
    struct Rect {
        int x = 100;
        int y = 100;
        int width = 1280;
        int height = 720;
    };
    const Rect& windowedPlacement() const { return windowedRect; }

private:
    GlfwUse glfw;  // first member: GLFW outlives the native window
    GLFWwindow* native = nullptr;
    double lastCursor[2] = {0, 0};
    bool hasLastCursor = false;
    MouseBehavior appliedBehavior = MouseBehavior::Default;
    bool appliedIconEnabled = true;
    Rect windowedRect;
};

}  // namespace brivel
