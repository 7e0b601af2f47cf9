#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "physics/Easing.h"

namespace brivel {
namespace {

TEST(Easing, PublishedValuesOfEveryStyleAndDirection) {
    // Values of the standard easing curves (Back with overshoot 1.70158, Elastic with period
    // 0.3), worked out by hand from their closed forms; InOut is In on the first half and Out
    // on the second, each squeezed into its half.
    using S = EasingStyle;
    using D = EasingDirection;
    const double sqrtHalf = std::numbers::sqrt2 / 2;
    const double sqrt3Half = std::numbers::sqrt3 / 2;
    struct Case {
        S style;
        D direction;
        double t, value;
    } cases[] = {
        {S::Linear, D::In, 0.3, 0.3},           {S::Linear, D::Out, 0.3, 0.3},         {S::Linear, D::InOut, 0.8, 0.8},
        {S::Sine, D::In, 0.5, 1 - sqrtHalf},     {S::Sine, D::Out, 0.5, sqrtHalf},      {S::Sine, D::InOut, 0.25, (1 - sqrtHalf) / 2},
        {S::Sine, D::In, 1.0 / 3, 1 - sqrt3Half}, {S::Sine, D::Out, 1.0 / 3, 0.5},
        {S::Back, D::In, 0.5, -0.0876975},       {S::Back, D::Out, 0.5, 1.0876975},    {S::Back, D::InOut, 0.25, -0.04384875},
        {S::Back, D::In, 1, 1},
        {S::Quad, D::In, 0.5, 0.25},             {S::Quad, D::Out, 0.25, 0.4375},      {S::Quad, D::InOut, 0.25, 0.125},
        {S::Quad, D::InOut, 0.75, 0.875},
        {S::Cubic, D::In, 0.5, 0.125},           {S::Cubic, D::Out, 0.5, 0.875},       {S::Cubic, D::InOut, 0.25, 0.0625},
        {S::Quart, D::In, 0.5, 0.0625},          {S::Quart, D::Out, 0.5, 0.9375},      {S::Quart, D::InOut, 0.25, 0.03125},
        {S::Quint, D::In, 0.5, 0.03125},         {S::Quint, D::Out, 0.5, 0.96875},     {S::Quint, D::InOut, 0.75, 0.984375},
        {S::Bounce, D::Out, 0.2, 0.3025},        {S::Bounce, D::Out, 0.5, 0.765625},   {S::Bounce, D::Out, 0.8, 0.94},
        {S::Bounce, D::Out, 1, 1},               {S::Bounce, D::In, 0.5, 0.234375},    {S::Bounce, D::In, 0.2, 0.06},
        {S::Bounce, D::InOut, 0.25, 0.1171875},  {S::Bounce, D::Out, 0.95, 0.98453125},
        {S::Elastic, D::In, 0.5, -0.015625},     {S::Elastic, D::Out, 0.5, 1.015625},  {S::Elastic, D::In, 0.75, 0.125 * sqrtHalf},
        {S::Elastic, D::Out, 0.25, 1 - 0.125 * sqrtHalf}, {S::Elastic, D::InOut, 0.25, -0.0078125},
        {S::Exponential, D::In, 0.5, 0.03125},   {S::Exponential, D::Out, 0.5, 0.96875}, {S::Exponential, D::In, 0.8, 0.25},
        {S::Exponential, D::InOut, 0.25, 0.015625}, {S::Exponential, D::Out, 1, 1},
        {S::Circular, D::In, 0.5, 1 - sqrt3Half}, {S::Circular, D::Out, 0.5, sqrt3Half}, {S::Circular, D::In, 0.6, 0.2},
        {S::Circular, D::Out, 0.4, 0.8},         {S::Circular, D::InOut, 0.25, (1 - sqrt3Half) / 2},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(applyEasing(c.t, c.style, c.direction), c.value, 1e-9)
            << "style " << static_cast<int>(c.style) << " direction " << static_cast<int>(c.direction) << " t " << c.t;
    }
}

TEST(Easing, OutAndInOutMirrorIn) {
    const EasingStyle styles[] = {EasingStyle::Sine,   EasingStyle::Back,        EasingStyle::Quad,
                                  EasingStyle::Quint,  EasingStyle::Bounce,      EasingStyle::Elastic,
                                  EasingStyle::Circular, EasingStyle::Exponential, EasingStyle::Cubic};
    for (EasingStyle style : styles) {
        for (double t : {0.1, 0.3, 0.45, 0.7}) {
            const double in = applyEasing(t, style, EasingDirection::In);
            EXPECT_NEAR(applyEasing(1 - t, style, EasingDirection::Out), 1 - in, 1e-12);
            EXPECT_NEAR(applyEasing(t / 2, style, EasingDirection::InOut), in / 2, 1e-12);
            EXPECT_NEAR(applyEasing(1 - t / 2, style, EasingDirection::InOut), 1 - in / 2, 1e-12);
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
