#pragma once

#include <cstdint>
#include <functional>

namespace brivel {

// Input callbacks the window offers every event before the input service. Each returns true
// when it consumed the event; any of them may be empty.
struct UiInputHooks {
    // GLFW key number, action (0 release, 1 press, 2 repeat), GLFW modifier bits.
    std::function<bool(int key, int action, int mods)> onKey;
    std::function<bool(uint32_t codepoint)> onChar;
    // Button 0 left, 1 right, 2 middle; cursor in window pixels.
    std::function<bool(int button, bool down, double x, double y)> onMouseButton;
    std::function<bool(double x, double y)> onMouseMove;
    // Cursor position and the vertical wheel offset.
    std::function<bool(double x, double y, double delta)> onScroll;
};

}  // namespace brivel
