#pragma once
// Easing curves shared by animation clips and tweens.

#include <cstdint>

namespace brivel {

// Items of the "EasingStyle" enum; any other number eases linearly.
enum class EasingStyle : int32_t {
    Linear = 0,
    Sine = 1,
    Back = 2,
    Quad = 3,
    Quart = 4,
    Quint = 5,
    Bounce = 6,
    Elastic = 7,
    Exponential = 8,
    Circular = 9,
    Cubic = 10,
};

// Items of the "EasingDirection" enum; any other number leaves the fraction linear.
enum class EasingDirection : int32_t { In = 0, Out = 1, InOut = 2 };

// The In curve of `style` at t in [0, 1]; Back and Elastic leave [0, 1] inside the interval.
double easeIn(double t, EasingStyle style);
// t clamped to [0, 1] (NaN counts as 0), then eased in `direction`.
double applyEasing(double t, EasingStyle style, EasingDirection direction);

}  // namespace brivel
