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
        std::function<void()> onRefresh;  // the shown picture was lost and must be drawn again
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

    // Cuts the window to these rows of pixels (window coordinates), so that what lies outside is
    // no part of the window: really round corners. False where the display cannot shape windows.
    bool setShape(const std::vector<PixelRow>& rows);

    // Runs the handlers of the input that waits, waiting for more up to the given seconds (none
    // for 0 or less).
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
