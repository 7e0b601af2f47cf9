#pragma once
// Reaching the windows of programs a test starts on the virtual display ($DISPLAY), the way a
// window manager or a user would: finding them, looking at them, closing them, typing and clicking.

#include <string>
#include <utility>
#include <vector>

namespace brivel::test {

// The shown top-level windows of process `pid` on $DISPLAY whose title begins with `prefix`.
std::vector<unsigned long> findWindows(int pid, const std::string& prefix = {});
// The window's current title, or empty.
std::string windowTitle(unsigned long window);
// True once the window's centre pixel is no longer black, that is a frame has been presented.
bool windowShowsAFrame(unsigned long window);
// The window's picture as shown, RGB rows from the top; false when it cannot be read.
bool windowImage(unsigned long window, std::vector<unsigned char>& rgb, int& width, int& height);
// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool requestWindowClose(unsigned long window);
// Gives the window the keyboard focus, as a window manager does when the window is clicked.
bool focusWindow(unsigned long window);
// The sizes (width, height) of the icons the window offers in _NET_WM_ICON, in their order.
std::vector<std::pair<int, int>> windowIconSizes(unsigned long window);
// Sends a key press or release of the X key symbol `keysym` (e.g. XK_w) to the window.
bool sendKey(unsigned long window, unsigned long keysym, bool down);
// The window's size in pixels; false when it cannot be read.
bool windowSize(unsigned long window, int& width, int& height);
// Moves the pointer to (x, y) of the window and clicks the left button there.
bool clickAt(unsigned long window, int x, int y);
// Whether the pixel (x, y) of the window belongs to it: inside its shape (a window without a
// shape is its whole rectangle).
bool windowShapeContains(unsigned long window, int x, int y);

// The titles of the top-level windows on the display `name` (":12"), not $DISPLAY: for a display
// server of the test's own. Empty when it cannot be reached.
std::vector<std::string> windowTitlesOn(const std::string& name);
// Whether a client can connect to the display `name`.
bool displayAnswers(const std::string& name);

}  // namespace brivel::test
