#pragma once

namespace brivel {

// The process-wide owner of GLFW's lifetime. Every user of GLFW (game windows, tool windows)
// holds one GlfwUse while it needs the library: the first use installs the error callback and
// starts GLFW, the last one to go terminates it. Main thread only, like GLFW itself.
class GlfwUse {
public:
    GlfwUse();
    ~GlfwUse();
    GlfwUse(const GlfwUse&) = delete;
    GlfwUse& operator=(const GlfwUse&) = delete;

    // Whether GLFW started; a failed start is retried by the next use made while none is alive.
    static bool available();
    // The number of live uses.
    static int users();
};

}  // namespace brivel
