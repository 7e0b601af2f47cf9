#include "launcher/ProgressWindow.h"

#include <epoxy/gl.h>
// epoxy first: it provides the GL declarations GLFW would otherwise include.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

// GLFW's X11 handles, declared as glfw3native.h does; that header also wants the XRandR headers,
// which nothing here needs.
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

#include <algorithm>

namespace brivel::launcher {

struct ProgressWindow::Impl {
    GLFWwindow* window = nullptr;
    Handlers handlers;
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
    bool dragging = false;
    double dragX = 0, dragY = 0;

    static Impl& of(GLFWwindow* window) { return *static_cast<Impl*>(glfwGetWindowUserPointer(window)); }
};

namespace {

bool startGlfw() {
    static const bool started = glfwInit() == GLFW_TRUE;
    return started;
}

}  // namespace

ProgressWindow::ProgressWindow() : impl_(std::make_unique<Impl>()) {}

ProgressWindow::~ProgressWindow() { close(); }

float ProgressWindow::displayScale() {
    if (!startGlfw()) return 1.0f;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return 1.0f;
    float x = 1.0f, y = 1.0f;
    glfwGetMonitorContentScale(monitor, &x, &y);
    return x > 0.25f && x < 8.0f ? x : 1.0f;
}

bool ProgressWindow::open(int width, int height, const char* title, Handlers handlers) {
    if (impl_->window || !startGlfw()) return false;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (!window) return false;
    impl_->window = window;
    impl_->handlers = std::move(handlers);
    impl_->width = width;
    impl_->height = height;
    glfwSetWindowUserPointer(window, impl_.get());

    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        int left = 0, top = 0, areaWidth = 0, areaHeight = 0;
        glfwGetMonitorWorkarea(monitor, &left, &top, &areaWidth, &areaHeight);
        glfwSetWindowPos(window, left + (areaWidth - width) / 2, top + (areaHeight - height) / 2);
    }

    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
        Impl& impl = Impl::of(w);
        if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS && impl.handlers.onEscape) impl.handlers.onEscape();
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        Impl& impl = Impl::of(w);
        if (impl.dragging) {
            int left = 0, top = 0;
            glfwGetWindowPos(w, &left, &top);
            glfwSetWindowPos(w, left + static_cast<int>(x - impl.dragX), top + static_cast<int>(y - impl.dragY));
            return;
        }
        if (impl.handlers.onMouseMove) impl.handlers.onMouseMove(x, y);
    });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        Impl& impl = Impl::of(w);
        if (!entered && impl.handlers.onMouseLeave) impl.handlers.onMouseLeave();
    });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
        Impl& impl = Impl::of(w);
        if (impl.handlers.onRefresh) impl.handlers.onRefresh();
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
        Impl& impl = Impl::of(w);
        if (button != GLFW_MOUSE_BUTTON_LEFT) return;
        double x = 0, y = 0;
        glfwGetCursorPos(w, &x, &y);
        if (action == GLFW_PRESS) {
            impl.dragging = impl.handlers.isDragArea && impl.handlers.isDragArea(x, y);
            impl.dragX = x;
            impl.dragY = y;
        } else if (action == GLFW_RELEASE) {
            const bool wasDragging = impl.dragging;
            impl.dragging = false;
            if (!wasDragging && impl.handlers.onLeftUp) impl.handlers.onLeftUp(x, y);
        }
    });

    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    glGenTextures(1, &impl_->texture);
    glBindTexture(GL_TEXTURE_2D, impl_->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &impl_->framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, impl_->texture, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    glfwShowWindow(window);
    glfwFocusWindow(window);
    return true;
}

bool ProgressWindow::isOpen() const { return impl_->window && !glfwWindowShouldClose(impl_->window); }

void ProgressWindow::close() {
    if (!impl_->window) return;
    glfwMakeContextCurrent(impl_->window);
    glDeleteFramebuffers(1, &impl_->framebuffer);
    glDeleteTextures(1, &impl_->texture);
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(impl_->window);
    impl_->window = nullptr;
}

bool ProgressWindow::setShape(const std::vector<PixelRow>& rows) {
    if (!impl_->window) return false;
    ::Display* display = glfwGetX11Display();
    const ::Window window = glfwGetX11Window(impl_->window);
    int eventBase = 0, errorBase = 0;
    if (!display || !window || !XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
    std::vector<XRectangle> rectangles;
    rectangles.reserve(rows.size());
    for (const PixelRow& row : rows)
        rectangles.push_back({static_cast<short>(row.left), static_cast<short>(row.y),
                              static_cast<unsigned short>(row.right - row.left), 1});
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, rectangles.data(),
                            static_cast<int>(rectangles.size()), ShapeSet, YXBanded);
    XFlush(display);
    return true;
}

void ProgressWindow::waitEvents(double seconds) {
    if (!impl_->window) return;
    if (seconds > 0)
        glfwWaitEventsTimeout(seconds);
    else
        glfwPollEvents();
}

void ProgressWindow::wake() { glfwPostEmptyEvent(); }

void ProgressWindow::draw(const Canvas& canvas) {
    if (!impl_->window || canvas.width() != impl_->width || canvas.height() != impl_->height) return;
    glfwMakeContextCurrent(impl_->window);
    glBindTexture(GL_TEXTURE_2D, impl_->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, impl_->width, impl_->height, GL_RGBA, GL_UNSIGNED_BYTE,
                    canvas.pixels().data());
    int fbWidth = 0, fbHeight = 0;
    glfwGetFramebufferSize(impl_->window, &fbWidth, &fbHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // The canvas's first row is the top; GL counts rows from the bottom.
    glBlitFramebuffer(0, 0, impl_->width, impl_->height, 0, fbHeight, fbWidth, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void ProgressWindow::show() {
    if (impl_->window) glfwSwapBuffers(impl_->window);
}

std::vector<std::uint8_t> ProgressWindow::readBack() const {
    std::vector<std::uint8_t> rows;
    if (!impl_->window) return rows;
    glfwMakeContextCurrent(impl_->window);
    const int w = impl_->width, h = impl_->height;
    std::vector<std::uint8_t> bottomUp(static_cast<size_t>(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    rows.resize(bottomUp.size());
    const size_t stride = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n(&bottomUp[static_cast<size_t>(h - 1 - y) * stride], stride, &rows[static_cast<size_t>(y) * stride]);
    return rows;
}

}  // namespace brivel::launcher
