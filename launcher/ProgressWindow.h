#pragma once
// The launcher's window: borderless, always on top, centred in the primary monitor's work area,
// showing pictures painted by the launcher's own painter.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "launcher/Canvas.h"

namespace brivel::launcher {

class ProgressWindow {
public:
    struct Handlers {
        std::function<void()> onEscape;
        std::function<void(double x, double y)> onMouseMove;  // window pixels
        std::function<void(double x, double y)> onLeftUp;
        std::function<bool(double x, double y)> isDragArea;  // a press there moves the window
        std::function<void()> onMouseLeave;
    };

    ProgressWindow();
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // The primary monitor's content scale, 1 when there is none. Needs no window.
    static float displayScale();

    // False when there is no display or the window cannot be made.
    bool open(int width, int height, const char* title, Handlers handlers);
    bool isOpen() const;
    void close();

    // Waits for input up to the given seconds and runs the handlers.
    void waitEvents(double seconds);
    // Wakes a waitEvents from another thread.
    static void wake();

    // Draws the picture into the back buffer; show() puts it on screen.
    void draw(const Canvas& canvas);
    void show();
    // The back buffer as drawn, rows top to bottom, RGBA (for checks of what is on screen).
    std::vector<std::uint8_t> readBack() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivel::launcher
