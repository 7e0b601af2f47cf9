#include "launcher/ProgressView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brivel::launcher {

Metrics Metrics::forScale(float scale) {
    Metrics m;
    m.scale = scale;
    m.width = m.s(420);
    m.height = m.s(128);
    return m;
}

int Metrics::s(float v) const { return static_cast<int>(std::lroundf(scale * v)); }

Box closeBox(const Metrics& m) { return {m.width - m.s(40), m.s(8), m.width - m.s(10), m.s(36)}; }

ProgressFonts::ProgressFonts(const std::string& fontFolder, const Metrics& m)
    : title(fontFolder + "/Lato-Bold.ttf", m.s(17)),
      text(fontFolder + "/Lato-Semibold.ttf", m.s(14)),
      small(fontFolder + "/Lato-Regular.ttf", m.s(12)) {}

namespace {

// The bar's filled width in pixels, at least its height.
int barFill(const Metrics& m, const ProgressFrame& frame) {
    const int track = m.width - m.s(40);
    const double shown = frame.phase == Phase::Failed ? 1.0 : std::clamp(frame.shown, 0.0, 1.0);
    return std::max(m.s(8), static_cast<int>(track * shown));
}

bool sweepShows(const Metrics& m, const ProgressFrame& frame) {
    return frame.phase == Phase::Running && barFill(m, frame) > 3 * m.s(8);
}

long percentOf(const ProgressFrame& frame) { return std::lround(frame.shown * 100); }

}  // namespace

bool picturesDiffer(const ProgressFrame& a, const ProgressFrame& b, const Metrics& m) {
    if (a.title != b.title || a.detail != b.detail || a.phase != b.phase || a.hoverClose != b.hoverClose) return true;
    if (a.phase != Phase::Failed && (percentOf(a) != percentOf(b) || barFill(m, a) != barFill(m, b))) return true;
    return sweepShows(m, a) && a.time != b.time;
}

bool animates(const ProgressFrame& frame, double target) {
    return frame.phase == Phase::Running || (frame.phase == Phase::Done && frame.shown != target);
}

const FittedText& ProgressPainter::Line::fit(const Font& font, const std::string& source, int available) {
    if (width != available || text != source) {
        text = source;
        width = available;
        fitted = font.fit(source, available);
    }
    return fitted;
}

void paintProgress(Canvas& canvas, const Metrics& m, const ProgressFonts& fonts, const ProgressFrame& frame) {
    ProgressPainter(m, fonts).paint(canvas, frame);
}

void ProgressPainter::paint(Canvas& canvas, const ProgressFrame& frame) {
    using namespace colours;
    const Metrics& m = m_;
    const ProgressFonts& fonts = fonts_;
    const int W = m.width, H = m.height, L = m.s(20), c = m.s(8);
    const bool failed = frame.phase == Phase::Failed;
    const Rgb accent = frame.phase == Phase::Done ? kAccentDone : kAccentRunning;

    // Outside the rounded border the window is transparent where the display allows it.
    canvas.clear({0, 0, 0});
    canvas.fillRound(0, 0, W - 1, H - 1, m.s(16), kBorder);
    canvas.fillRound(1, 1, W - 3, H - 3, m.s(15), kBackground);

    canvas.fillRound(L, m.s(18), m.s(14), m.s(14), m.s(4), failed ? kFailureRed : accent);
    canvas.text(fonts.title, "Brivel", L + m.s(22), m.s(13), W, H, kBrightText);

    const Box close = closeBox(m);
    if (frame.hoverClose)
        canvas.fillRound(close.left, close.top, close.right - close.left, close.bottom - close.top, m.s(8), kCloseHover);
    const float pen = std::max(1.0f, static_cast<float>(std::lroundf(1.6f * m.scale)));
    const int x = (close.left + close.right) / 2, y = (close.top + close.bottom) / 2, a = m.s(5);
    const Rgb cross = frame.hoverClose ? kBrightText : kDimText;
    canvas.line(static_cast<float>(x - a), static_cast<float>(y - a), static_cast<float>(x + a + 1),
                static_cast<float>(y + a + 1), pen, cross);
    canvas.line(static_cast<float>(x + a), static_cast<float>(y - a), static_cast<float>(x - a - 1),
                static_cast<float>(y + a + 1), pen, cross);

    canvas.text(fonts.text, title_.fit(fonts.text, frame.title, W - m.s(70) - L), L, m.s(48), W - m.s(70), m.s(68),
                kBrightText);
    if (!frame.detail.empty())
        canvas.text(fonts.small, detail_.fit(fonts.small, frame.detail, W - m.s(20) - L), L, m.s(69), W - m.s(20),
                    m.s(87), failed ? kFailureText : kDimText);
    if (!failed) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%ld%%", percentOf(frame));
        canvas.text(fonts.small, percent_.fit(fonts.small, percent, m.s(80) - m.s(20)), W - m.s(80), m.s(50), W - m.s(20),
                    m.s(68), kDimText, Canvas::Align::Right);
    }

    const int y0 = H - m.s(28);
    const int track = W - m.s(40);
    canvas.fillRound(L, y0, track, c, c, kBarTrack);
    const int f = barFill(m, frame);
    canvas.fillRound(L, y0, f, c, c, failed ? kFailureBar : accent);

    // A brighter band sweeps along the filled part while the launch runs.
    if (sweepShows(m, frame)) {
        const int b = m.s(60);
        const double t = std::fmod(frame.time * 0.9, 1.6) - 0.3;
        const int X = L + static_cast<int>((f + b) * t);
        for (int column = std::max(L + c / 2, X - b); column < std::min(L + f - c / 2, X); ++column) {
            const double u = std::fabs(static_cast<double>(column - (X - b)) / b - 0.5);
            const double k = (1 - (2 * u) * (2 * u)) * 0.35;
            const Rgb band{static_cast<std::uint8_t>(59 + 196 * k), static_cast<std::uint8_t>(130 + 125 * k),
                           static_cast<std::uint8_t>(246 + 9 * k)};
            canvas.fillRound(column, y0 + 1, 1, c - 2, 0, band);
        }
    }
}

}  // namespace brivel::launcher
