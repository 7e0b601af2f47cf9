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

// What runs when the connection to the X display breaks (its server ended: a logout, a crashed
// display server, Ctrl+C reaching xvfb-run's server). It runs inside Xlib on the thread that used
// the connection, which nothing may use again (no GLFW call, no drawing), and must not return:
// Xlib would then end the process with status 1, as its own handler does once it has printed
// "X connection to ... broken". Null gives Xlib's own handler back. Main thread.
void setDisplayLostHandler(void (*handler)());

}  // namespace brivel
