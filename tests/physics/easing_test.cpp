#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "physics/Easing.h"

namespace brivel {
namespace {

double bounceOutFormula(double u) {
    if (u < 1 / 2.75) return 7.5625 * u * u;
    if (u < 2 / 2.75) return 7.5625 * std::pow(u - 1.5 / 2.75, 2) + 0.75;
    if (u < 2.5 / 2.75) return 7.5625 * std::pow(u - 2.25 / 2.75, 2) + 0.9375;
    return 7.5625 * std::pow(u - 2.625 / 2.75, 2) + 0.984375;
}

// The In curves written out independently of the code under test.
double inFormula(EasingStyle style, double t) {
    constexpr double pi = std::numbers::pi;
    switch (style) {
    case EasingStyle::Linear: return t;
    case EasingStyle::Sine: return 1 - std::cos(t * pi / 2);
    case EasingStyle::Back: return 2.70158 * std::pow(t, 3) - 1.70158 * std::pow(t, 2);
    case EasingStyle::Quad: return std::pow(t, 2);
    case EasingStyle::Cubic: return std::pow(t, 3);
    case EasingStyle::Quart: return std::pow(t, 4);
    case EasingStyle::Quint: return std::pow(t, 5);
    case EasingStyle::Bounce: return 1 - bounceOutFormula(1 - t);
    case EasingStyle::Elastic:
        return t <= 0 || t >= 1 ? t : -std::pow(2, 10 * t - 10) * std::sin((10 * t - 10.75) * 2 * pi / 3);
    case EasingStyle::Exponential: return t <= 0 ? 0 : std::pow(2, 10 * t - 10);
    case EasingStyle::Circular: return 1 - std::sqrt(std::max(1 - t * t, 0.0));
    }
    return t;
}

double directionFormula(EasingStyle style, EasingDirection direction, double t) {
    switch (direction) {
    case EasingDirection::In: return inFormula(style, t);
    case EasingDirection::Out: return 1 - inFormula(style, 1 - t);
    case EasingDirection::InOut: return t < 0.5 ? inFormula(style, 2 * t) / 2 : 1 - inFormula(style, 2 - 2 * t) / 2;
    }
    return t;
}

TEST(Easing, EveryStyleAndDirectionFollowsItsFormula) {
    const EasingStyle styles[] = {EasingStyle::Linear, EasingStyle::Sine,        EasingStyle::Back,
                                  EasingStyle::Quad,   EasingStyle::Quart,       EasingStyle::Quint,
                                  EasingStyle::Bounce, EasingStyle::Elastic,     EasingStyle::Exponential,
                                  EasingStyle::Circular, EasingStyle::Cubic};
    const EasingDirection directions[] = {EasingDirection::In, EasingDirection::Out, EasingDirection::InOut};
    const double points[] = {0.0, 0.1, 0.25, 0.3, 0.5, 0.6, 0.75, 0.9, 1.0};
    for (EasingStyle style : styles) {
        for (EasingDirection direction : directions) {
            for (double t : points) {
                EXPECT_NEAR(applyEasing(t, style, direction), directionFormula(style, direction, t), 1e-12)
                    << "style " << static_cast<int>(style) << " direction " << static_cast<int>(direction) << " t " << t;
            }
        }
    }
}

TEST(Easing, KnownValuesAndEnds) {
    EXPECT_NEAR(easeIn(0.5, EasingStyle::Back), -0.0876975, 1e-6);
    EXPECT_DOUBLE_EQ(applyEasing(0.25, EasingStyle::Quad, EasingDirection::Out), 7.0 / 16);
    EXPECT_DOUBLE_EQ(applyEasing(1.7, EasingStyle::Quad, EasingDirection::In), 1);
    EXPECT_DOUBLE_EQ(applyEasing(-3, EasingStyle::Quad, EasingDirection::Out), 0);
    EXPECT_DOUBLE_EQ(applyEasing(0.5, EasingStyle::Linear, EasingDirection::InOut), 0.5);
    EXPECT_DOUBLE_EQ(applyEasing(NAN, EasingStyle::Quad, EasingDirection::In), 0);
    // Exponential starts just above 0 and ends exactly at 1.
    EXPECT_DOUBLE_EQ(easeIn(0, EasingStyle::Exponential), 0);
    EXPECT_DOUBLE_EQ(easeIn(1e-9, EasingStyle::Exponential), std::pow(2, 1e-8 - 10));
    EXPECT_DOUBLE_EQ(easeIn(1, EasingStyle::Exponential), 1);
    // Numbers that are not a style ease linearly; directions that are not a direction leave t.
    EXPECT_DOUBLE_EQ(easeIn(0.3, static_cast<EasingStyle>(42)), 0.3);
    EXPECT_DOUBLE_EQ(applyEasing(0.3, EasingStyle::Quad, static_cast<EasingDirection>(7)), 0.3);
    // Back and Elastic overshoot inside the interval.
    EXPECT_GT(applyEasing(0.7, EasingStyle::Back, EasingDirection::Out), 1);
    EXPECT_LT(applyEasing(0.3, EasingStyle::Elastic, EasingDirection::In), 0);
}

}  // namespace
}  // namespace brivel
