#include "physics/Easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brivel {

namespace {

double bounceOut(double u) {
    constexpr double k = 7.5625;
    constexpr double d = 2.75;
    if (u < 1 / d) return k * u * u;
    if (u < 2 / d) {
        u -= 1.5 / d;
        return k * u * u + 0.75;
    }
    if (u < 2.5 / d) {
        u -= 2.25 / d;
        return k * u * u + 0.9375;
    }
    u -= 2.625 / d;
    return k * u * u + 0.984375;
}

}  // namespace

double easeIn(double t, EasingStyle style) {
    switch (style) {
    case EasingStyle::Sine: return 1 - std::cos(t * std::numbers::pi / 2);
    case EasingStyle::Back: return 2.70158 * t * t * t - 1.70158 * t * t;
    case EasingStyle::Quad: return t * t;
    case EasingStyle::Cubic: return t * t * t;
    case EasingStyle::Quart: return t * t * t * t;
    case EasingStyle::Quint: return t * t * t * t * t;
    case EasingStyle::Bounce: return 1 - bounceOut(1 - t);
    case EasingStyle::Elastic:
        if (t <= 0 || t >= 1) return t;
        return -std::exp2(10 * t - 10) * std::sin((10 * t - 10.75) * (2 * std::numbers::pi / 3));
    case EasingStyle::Exponential: return t <= 0 ? 0 : std::exp2(10 * t - 10);
    case EasingStyle::Circular: return 1 - std::sqrt(std::max(1 - t * t, 0.0));
    case EasingStyle::Linear: break;
    }
    return t;
}

double applyEasing(double t, EasingStyle style, EasingDirection direction) {
    t = t > 0 ? std::min(t, 1.0) : 0.0;
    switch (direction) {
    case EasingDirection::In: return easeIn(t, style);
    case EasingDirection::Out: return 1 - easeIn(1 - t, style);
    case EasingDirection::InOut: return t < 0.5 ? easeIn(2 * t, style) / 2 : 1 - easeIn(2 * (1 - t), style) / 2;
    }
    return t;
}

}  // namespace brivel
