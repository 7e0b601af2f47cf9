#pragma once

#include <string>

namespace brivel {

// Shows a message in a small window titled `title` with an OK button and waits until it is
// dismissed (OK, Enter, Escape or the window's close button). False, having shown nothing, when
// no display is available or the window cannot be made.
bool showErrorWindow(const std::string& title, const std::string& message);

}  // namespace brivel
