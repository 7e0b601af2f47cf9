#include "render/GlContext.h"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "render/GlfwLibrary.h"

namespace brivel {

namespace {

// libepoxy ends the process when asked for a function nobody provides: every EGL call when
// libEGL cannot be loaded, and an extension function when no EGL vendor offers its extension
// (libglvnd's libEGL with no vendor installed). So EGL is used only after these checks.
bool eglLibraryLoads() {
    // The handle is kept: it is the library libepoxy opens by the same name.
    static const bool loads = ::dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL) != nullptr;
    return loads;
}

// Whether the EGL client extensions (those of no display) name `extension`.
bool hasClientExtension(std::string_view extension) {
    const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);  // null without client extensions
    if (!list) return false;
    for (std::string_view rest = list; !rest.empty();) {
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (rest.substr(0, end) == extension) return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

// The process's surfaceless EGL display, initialised once and kept for the process's life:
// terminating it would end every other renderer's context.
EGLDisplay surfacelessDisplay() {
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    std::call_once(once, [] {
        if (!eglLibraryLoads() || !hasClientExtension("EGL_EXT_platform_base") ||
            !hasClientExtension("EGL_MESA_platform_surfaceless"))
            return;
        EGLDisplay candidate = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (candidate == EGL_NO_DISPLAY) return;
        EGLint major = 0;
        EGLint minor = 0;
        if (eglInitialize(candidate, &major, &minor)) display = candidate;
    });
    return display;
}

}  // namespace

GlContext::~GlContext() {
    if (eglContext) {
        if (eglGetCurrentContext() == eglContext)
            eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(eglDisplay, eglContext);
    }
}

bool GlContext::createHeadless(std::string& error) {
    error = "OpenGL 3.3 is not available";
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                                 EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return false;
    eglDisplay = display;
    eglContext = context;
    if (!makeCurrent()) {
        eglDestroyContext(display, context);
        eglContext = nullptr;
        return false;
    }
    error.clear();
    return true;
}

bool GlContext::attachWindow(void* glfwWindow) {
    if (!glfwWindow) return false;
    auto* native = static_cast<GLFWwindow*>(glfwWindow);
    if (glfwGetWindowAttrib(native, GLFW_CLIENT_API) == GLFW_NO_API) return false;
    window = glfwWindow;
    return makeCurrent();
}

bool GlContext::makeCurrent() const {
    if (eglContext) {
        if (eglGetCurrentContext() == eglContext) return true;
        // A window's context current on this thread must let go first.
        if (GlfwUse::available() && glfwGetCurrentContext()) glfwMakeContextCurrent(nullptr);
        return eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext) == EGL_TRUE;
    }
    if (window) {
        auto* native = static_cast<GLFWwindow*>(window);
        // A headless context current on this thread would otherwise keep receiving the calls.
        if (eglLibraryLoads() && eglGetCurrentContext() != EGL_NO_CONTEXT)
            eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (glfwGetCurrentContext() != native) glfwMakeContextCurrent(native);
        return glfwGetCurrentContext() == native;
    }
    return false;
}

void GlContext::swapBuffers() const {
    if (window) glfwSwapBuffers(static_cast<GLFWwindow*>(window));
}

void GlContext::setSwapInterval(int interval) const {
    if (window) glfwSwapInterval(interval);
}

}  // namespace brivel
