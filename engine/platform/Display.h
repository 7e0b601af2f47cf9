#pragma once
// Whether the session has a desktop display to open windows on.

namespace brivel {

// True when DISPLAY or WAYLAND_DISPLAY is set (as environmentValue() reads variables).
bool hasDisplay();

}  // namespace brivel
