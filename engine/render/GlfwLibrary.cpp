#include "render/GlfwLibrary.h"

#include <GLFW/glfw3.h>

#include "core/Format.h"
#include "core/Log.h"

namespace brivel {

namespace {

int gGlfwUsers = 0;
bool gGlfwStarted = false;

void onGlfwError(int code, const char* description) {
    Log::write(LogLevel::Warn, "Window", format("GLFW error %d: %s", code, description ? description : ""));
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

}  // namespace brivel
