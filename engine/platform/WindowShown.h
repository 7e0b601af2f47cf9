#pragma once
// The client's "window shown" signal to the program that started it.
//
// A launcher that wants to know when the game window is up passes one end of a connected stream
// socket pair (a pipe that cannot raise SIGPIPE) to the client and names its descriptor in the
// environment variable BRIVEL_WINDOW_SHOWN_FD (a decimal number of 3 or more). The client calls
// notifyWindowShown() once its window is first visible: it sends one byte ("1") and closes its
// end, and removes the variable so programs the client starts do not inherit it. The launcher
// reads the byte; if the socket closes without one, the client ended before its window showed.
//
// The variable is removed by the first call that finds it, so later calls do nothing. When it does
// not name an open socket nothing is sent. It changes the process environment: call it where no
// other thread reads the environment at the same moment (the window thread, once the window shows).

namespace brivel {

inline constexpr const char* kWindowShownFdVariable = "BRIVEL_WINDOW_SHOWN_FD";

void notifyWindowShown();

}  // namespace brivel
