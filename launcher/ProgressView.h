#pragma once
// The picture of the launcher's progress window: brand, step, detail, percentage and bar.

#include <string>

#include "launcher/Canvas.h"

namespace brivel::launcher {

enum class Phase { Running = 0, Done = 1, Failed = 2 };

// Display scale and window size; every length is given at 96 dots per inch and scaled.
struct Metrics {
    float scale = 1.0f;
    int width = 420;
    int height = 128;

    static Metrics forScale(float scale);
    int s(float v) const;
};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    // Left and top edges inside, right and bottom outside.
    bool contains(double x, double y) const { return x >= left && y >= top && x < right && y < bottom; }
};

// The close mark's box in the top right corner.
Box closeBox(const Metrics& m);

// The three faces of the window: the brand word, the step and the small lines.
struct ProgressFonts {
    ProgressFonts(const std::string& fontFolder, const Metrics& m);
    Font title;  // Lato Bold
    Font text;   // Lato Semibold
    Font small;  // Lato Regular
};

// What one frame shows.
struct ProgressFrame {
    std::string title;
    std::string detail;
    Phase phase = Phase::Running;
    double shown = 0;  // the eased progress, 0 to 1
    double time = 0;   // seconds of the bar's sweep clock
    bool hoverClose = false;
};

// Whether the two frames look different on screen, so that one painted as the other must be
// painted again. The sweep's clock counts only while the sweep shows, the progress only while
// the percentage and the bar show it.
bool picturesDiffer(const ProgressFrame& a, const ProgressFrame& b, const Metrics& m);

// Whether the frame is still moving on its own (the bar's sweep, or the progress easing towards
// its target), so that the window needs ticks of its animation clock.
bool animates(const ProgressFrame& frame, double target);

// Paints frames of the window; keeps each text line fitted to its width until the text changes,
// so that a long text is measured once, not on every frame.
class ProgressPainter {
public:
    ProgressPainter(const Metrics& m, const ProgressFonts& fonts) : m_(m), fonts_(fonts) {}
    // Paints the whole window into canvas, which is m.width by m.height.
    void paint(Canvas& canvas, const ProgressFrame& frame);

private:
    struct Line {
        std::string text;
        int width = -1;
        FittedText fitted;
        const FittedText& fit(const Font& font, const std::string& source, int available);
    };
    Metrics m_;
    const ProgressFonts& fonts_;
    Line title_, detail_, percent_;
};

// Paints one frame with a painter of its own (measuring every text).
void paintProgress(Canvas& canvas, const Metrics& m, const ProgressFonts& fonts, const ProgressFrame& frame);

namespace colours {
inline constexpr Rgb kAccentRunning{59, 130, 246};
inline constexpr Rgb kAccentDone{48, 164, 108};
inline constexpr Rgb kFailureRed{229, 72, 77};
inline constexpr Rgb kFailureBar{156, 55, 60};
inline constexpr Rgb kFailureText{255, 140, 140};
inline constexpr Rgb kBorder{48, 52, 62};
inline constexpr Rgb kBackground{22, 24, 29};
inline constexpr Rgb kBrightText{236, 238, 242};
inline constexpr Rgb kDimText{160, 167, 180};
inline constexpr Rgb kCloseHover{44, 48, 57};
inline constexpr Rgb kBarTrack{42, 46, 55};
}  // namespace colours

}  // namespace brivel::launcher
