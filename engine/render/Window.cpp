#include "render/Window.h"

#include <GLFW/glfw3.h>

namespace brivel {

namespace {

Window* windowOf(GLFWwindow* native) {
    return native ? static_cast<Window*>(glfwGetWindowUserPointer(native)) : nullptr;
}

}  // namespace

Window::Window() = default;

Window::~Window() {
    if (native) glfwDestroyWindow(native);
    native = nullptr;
}

bool Window::create(int width, int height, const std::string& title, bool fullscreen, std::string& error) {
    if (!GlfwUse::available() || native) {
        error = "could not create the game window";
        return false;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    // The renderer draws into its own targets and only resolves into the back buffer.
    glfwWindowHint(GLFW_SAMPLES, 0);

    GLFWmonitor* monitor = fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    if (monitor) {
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
            width = mode->width;
            height = mode->height;
        }
    }
    native = glfwCreateWindow(width, height, title.c_str(), monitor, nullptr);
    if (!native) {
        error = "could not create the game window";
        return false;
    }
    windowedRect.width = width;
    windowedRect.height = height;

    glfwSetWindowUserPointer(native, this);
    glfwSetKeyCallback(native, &Window::onKey);
    glfwSetMouseButtonCallback(native, &Window::onMouseButton);
    glfwSetCursorPosCallback(native, &Window::onCursor);
    glfwSetScrollCallback(native, &Window::onScroll);
    glfwSetWindowFocusCallback(native, &Window::onFocus);
    glfwSetCharCallback(native, &Window::onChar);
    // Takes effect while the cursor is disabled (a locked mouse).
    if (glfwRawMouseMotionSupported()) glfwSetInputMode(native, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
    return true;
}

void Window::poll() {
    if (GlfwUse::available()) glfwPollEvents();
}

bool Window::shouldClose() const { return !native || glfwWindowShouldClose(native); }

void Window::requestClose() {
    if (native) glfwSetWindowShouldClose(native, GLFW_TRUE);
}

void* Window::nativeHandle() const { return native; }

void Window::setTitle(const std::string& title) {
    if (native) glfwSetWindowTitle(native, title.c_str());
}

void Window::cursorPosition(double& x, double& y) const {
    x = 0;
    y = 0;
    if (native) glfwGetCursorPos(native, &x, &y);
}

void Window::framebufferSize(int& width, int& height) const {
    width = 0;
    height = 0;
    if (native) glfwGetFramebufferSize(native, &width, &height);
}

void Window::applyMouseBehavior(MouseBehavior behavior, bool iconEnabled) {
    if (!native) return;
    if (behavior == appliedBehavior && iconEnabled == appliedIconEnabled) return;
    appliedBehavior = behavior;
    appliedIconEnabled = iconEnabled;
    int mode = GLFW_CURSOR_DISABLED;
    if (behavior == MouseBehavior::Default) mode = iconEnabled ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN;
    if (behavior == MouseBehavior::LockCenter) {
        int width = 0;
        int height = 0;
        glfwGetWindowSize(native, &width, &height);
        glfwSetCursorPos(native, width * 0.5, height * 0.5);
    }
    glfwSetInputMode(native, GLFW_CURSOR, mode);
    // The first move after a mode change reports no jump.
    hasLastCursor = false;
}

bool Window::isFullscreen() const { return native && glfwGetWindowMonitor(native) != nullptr; }

void Window::toggleFullscreen() {
    if (!native) return;
    if (glfwGetWindowMonitor(native)) {
        glfwSetWindowMonitor(native, nullptr, windowedRect.x, windowedRect.y, windowedRect.width,
                             windowedRect.height, 0);
        return;
    }
    glfwGetWindowPos(native, &windowedRect.x, &windowedRect.y);
    glfwGetWindowSize(native, &windowedRect.width, &windowedRect.height);
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    glfwSetWindowMonitor(native, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

int Window::translateKey(int glfwKey) {
    if (glfwKey >= GLFW_KEY_A && glfwKey <= GLFW_KEY_Z) return glfwKey - GLFW_KEY_A + 'a';
    if (glfwKey >= GLFW_KEY_0 && glfwKey <= GLFW_KEY_9) return glfwKey;
    if (glfwKey >= GLFW_KEY_F1 && glfwKey <= GLFW_KEY_F12) return glfwKey - 8;
    switch (glfwKey) {
    case GLFW_KEY_ESCAPE: return 27;
    case GLFW_KEY_ENTER: return 13;
    case GLFW_KEY_TAB: return 9;
    case GLFW_KEY_BACKSPACE: return 8;
    case GLFW_KEY_INSERT: return 277;
    case GLFW_KEY_DELETE: return 127;
    case GLFW_KEY_RIGHT: return 275;
    case GLFW_KEY_LEFT: return 276;
    case GLFW_KEY_DOWN: return 274;
    case GLFW_KEY_UP: return 273;
    case GLFW_KEY_PAGE_UP: return 280;
    case GLFW_KEY_PAGE_DOWN: return 281;
    case GLFW_KEY_HOME: return 278;
    case GLFW_KEY_END: return 279;
    case GLFW_KEY_LEFT_SHIFT: return 304;
    case GLFW_KEY_LEFT_CONTROL: return 306;
    case GLFW_KEY_LEFT_ALT: return 308;
    case GLFW_KEY_RIGHT_SHIFT: return 303;
    case GLFW_KEY_RIGHT_CONTROL: return 305;
    case GLFW_KEY_RIGHT_ALT: return 307;
    case GLFW_KEY_SPACE: return 32;
    default: return 0;
    }
}

void Window::onKey(GLFWwindow* native, int key, int /*scancode*/, int action, int mods) {
    Window* self = windowOf(native);
    if (!self) return;
    if (key == GLFW_KEY_F11 && action == GLFW_PRESS) {
        self->toggleFullscreen();
        return;
    }
    bool consumed = self->uiHooks.onKey && self->uiHooks.onKey(key, action, mods);
    // Repeats are for text fields only; scripts see one down per press.
    if (action == GLFW_REPEAT || consumed) return;
    if (self->inputSink) self->inputSink->injectKey(translateKey(key), action == GLFW_PRESS);
}

void Window::onMouseButton(GLFWwindow* native, int button, int action, int /*mods*/) {
    Window* self = windowOf(native);
    if (!self || button < 0 || button > 2) return;
    bool down = action == GLFW_PRESS;
    if (self->uiHooks.onMouseButton) {
        double x = 0;
        double y = 0;
        glfwGetCursorPos(native, &x, &y);
        if (self->uiHooks.onMouseButton(button, down, x, y)) return;
    }
    if (self->inputSink) self->inputSink->injectMouseButton(button, down);
}

void Window::onCursor(GLFWwindow* native, double x, double y) {
    Window* self = windowOf(native);
    if (!self) return;
    Vec2 delta;
    if (self->hasLastCursor) delta = Vec2{x - self->lastCursor[0], y - self->lastCursor[1]};
    // Advanced before the hooks, so consumed moves still move the reference point.
    self->lastCursor[0] = x;
    self->lastCursor[1] = y;
    self->hasLastCursor = true;
    if (self->uiHooks.onMouseMove && self->uiHooks.onMouseMove(x, y)) return;
    if (!self->inputSink) return;
    // A locked cursor keeps the reported position where it was; only the delta moves.
    Vec2 position = self->appliedBehavior == MouseBehavior::Default ? Vec2{x, y} : self->inputSink->mouseLocation;
    self->inputSink->injectMouseMove(position, delta);
}

void Window::onScroll(GLFWwindow* native, double /*xoffset*/, double yoffset) {
    Window* self = windowOf(native);
    if (!self) return;
    if (self->uiHooks.onScroll) {
        double x = 0;
        double y = 0;
        glfwGetCursorPos(native, &x, &y);
        if (self->uiHooks.onScroll(x, y, yoffset)) return;
    }
    if (self->inputSink) self->inputSink->injectWheel(yoffset);
}

void Window::onFocus(GLFWwindow* native, int focused) {
    Window* self = windowOf(native);
    if (self && self->inputSink) self->inputSink->injectFocus(focused != 0);
}

void Window::onChar(GLFWwindow* native, unsigned int codepoint) {
    Window* self = windowOf(native);
    if (self && self->uiHooks.onChar) self->uiHooks.onChar(codepoint);
}

}  // namespace brivel
