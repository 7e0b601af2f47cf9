#include "studio/shell/ProgramIcon.h"

#include <algorithm>
#include <cmath>

namespace studio::ui {
namespace {

// Shapes in a unit square, y down.
struct Box {
    float left, top, right, bottom;
    bool contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
};

constexpr float kCornerRadius = 0.22f;
// Two bricks side by side with one centred above them.
constexpr Box kBricks[] = {
    {0.18f, 0.56f, 0.48f, 0.78f},
    {0.52f, 0.56f, 0.82f, 0.78f},
    {0.35f, 0.30f, 0.65f, 0.52f},
};

bool insideRoundedSquare(float x, float y) {
    const float cx = std::clamp(x, kCornerRadius, 1.0f - kCornerRadius);
    const float cy = std::clamp(y, kCornerRadius, 1.0f - kCornerRadius);
    const float dx = x - cx;
    const float dy = y - cy;
    return x >= 0 && x < 1 && y >= 0 && y < 1 && dx * dx + dy * dy <= kCornerRadius * kCornerRadius;
}

bool onBrick(float x, float y) {
    for (const Box& brick : kBricks) {
        if (brick.contains(x, y)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::uint8_t> programIconPixels(int size) {
    if (size < 1 || size > 256) return {};
    // The accent of the dark palette: 3A84FF.
    constexpr float kAccent[3] = {0x3A, 0x84, 0xFF};
    constexpr int kSamples = 4;  // per axis, for smooth edges at small sizes
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            int covered = 0;
            int white = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const float x = (static_cast<float>(column) + (static_cast<float>(sx) + 0.5f) / kSamples) / size;
                    const float y = (static_cast<float>(row) + (static_cast<float>(sy) + 0.5f) / kSamples) / size;
                    if (!insideRoundedSquare(x, y)) continue;
                    ++covered;
                    if (onBrick(x, y)) ++white;
                }
            }
            std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(row) * size + column) * 4;
            if (covered == 0) continue;
            // Colour over the covered samples only; coverage becomes alpha.
            const float share = static_cast<float>(white) / static_cast<float>(covered);
            for (int channel = 0; channel < 3; ++channel) {
                pixel[channel] = static_cast<std::uint8_t>(std::lround(kAccent[channel] + (255.0f - kAccent[channel]) * share));
            }
            pixel[3] = static_cast<std::uint8_t>(covered * 255 / (kSamples * kSamples));
        }
    }
    return pixels;
}

}  // namespace studio::ui
