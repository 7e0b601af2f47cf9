#pragma once

#include <string>

namespace brivel {

// The OpenGL 3.3 core context a renderer draws with: either its own EGL surfaceless context
// (no display needed) or the context of a GLFW window it does not own.
class GlContext {
public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Creates a surfaceless context on the process's EGL display and makes it current.
    // False with "OpenGL 3.3 is not available" when EGL cannot give one.
    bool createHeadless(std::string& error);
    // Uses the GLFW window's context and makes it current; false when it has none.
    bool attachWindow(void* glfwWindow);
    // Makes the context current on the calling thread (cheap when it already is).
    bool makeCurrent() const;
    // Shows the window's back buffer; nothing for a headless context.
    void swapBuffers() const;
    // Sets the window's swap interval (0 or 1); the context must be current.
    void setSwapInterval(int interval) const;
    bool valid() const { return eglContext || window; }
    bool isHeadless() const { return eglContext != nullptr; }
    void* nativeDisplay() const { return eglContext ? eglDisplay : window; }
    void* nativeContext() const { return eglContext ? eglContext : window; }

private:
    void* eglDisplay = nullptr;
    void* eglContext = nullptr;
    void* window = nullptr;
};

}  // namespace brivel
