#include "render/GlfwLibrary.h"

#include <GLFW/glfw3.h>

#include "core/Format.h"
#include "core/Log.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <X11/Xlib.h>

namespace brivel {

namespace {

int gGlfwUsers = 0;
bool gGlfwStarted = false;

void onGlfwError(int code, const char* description) {
    Log::write(LogLevel::Warn, "Window", format("GLFW error %d: %s", code, description ? description : ""));
}

void (*gDisplayLost)() = nullptr;

int onDisplayConnectionError(Display*) {
    if (gDisplayLost) gDisplayLost();
    return 0;
}

}  // namespace

GlfwUse::GlfwUse() {
    if (gGlfwUsers++ == 0) {
        glfwSetErrorCallback(onGlfwError);
        gGlfwStarted = glfwInit() == GLFW_TRUE;
    }
}

GlfwUse::~GlfwUse() {
    if (--gGlfwUsers == 0) {
        if (gGlfwStarted) glfwTerminate();
        gGlfwStarted = false;
    }
}

bool GlfwUse::available() { return gGlfwStarted; }

int GlfwUse::users() { return gGlfwUsers; }

void setDisplayLostHandler(void (*handler)()) {
    gDisplayLost = handler;
    XSetIOErrorHandler(handler ? onDisplayConnectionError : nullptr);
}

}  // namespace brivel
