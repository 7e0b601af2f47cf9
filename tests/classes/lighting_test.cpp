// The Lighting service's clock and sun, and the light classes' defaults.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ClockTime.h"
#include "classes/Lighting.h"
#include "world_test_support.h"

namespace brivel {
namespace {

using testing::ChangeLog;
using testing::expectNear;
using testing::getProp;
using testing::make;
using testing::setProp;

TEST(LightingClock, TimeOfDayReadsTheWrappedClock) {
    struct Case {
        double clockTime;
        const char* text;
    };
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {14, "14:00:00"},       {6.5, "06:30:00"},        {-1, "23:00:00"},
        {25.25, "01:15:00"},    {24 - 1e-5, "00:00:00"},  {23.9998, "23:59:59"},
        {0, "00:00:00"},        {-48.75, "23:15:00"},     {1e20, "16:00:00"},
        {kNaN, "00:00:00"},     {kInf, "00:00:00"},       {-kInf, "00:00:00"},
    };
    auto lighting = make<Lighting>("Lighting");
    for (const Case& c : cases) {
        setProp(*lighting, "ClockTime", c.clockTime);
        const std::string text = getProp(*lighting, "TimeOfDay").get<std::string>();
        EXPECT_EQ(text, c.text) << c.clockTime;
        EXPECT_LE(text.size(), 15u);
    }
}

TEST(LightingClock, TimeOfDayTextSetsTheClock) {
    struct Case {
        const char* text;
        double clockTime;
    };
    const Case cases[] = {
        {"7:05", 7 + 5 / 60.0},
        {"18", 18},
        {"25:00:00", 25},
        {"-1:30:00", -0.5},
        {"  06:30:15xyz", 6.5 + 15 / 3600.0},
        {"12:x:30", 12},                        // reading stops at the minutes
        {"99999999999999:0:0", 2147483647.0},   // saturates instead of overflowing
        {"-99999999999999", -2147483648.0},
    };
    auto lighting = make<Lighting>("Lighting");
    for (const Case& c : cases) {
        ChangeLog log(*lighting);
        setProp(*lighting, "TimeOfDay", c.text);
        EXPECT_DOUBLE_EQ(lighting->ClockTime, c.clockTime) << c.text;
        EXPECT_EQ(log.names, (std::vector<std::string>{"ClockTime", "TimeOfDay"})) << c.text;
    }
    setProp(*lighting, "TimeOfDay", "25:00:00");
    EXPECT_EQ(getProp(*lighting, "TimeOfDay").get<std::string>(), "01:00:00");
}

TEST(LightingClock, TextWithoutLeadingNumberIsRefused) {
    auto lighting = make<Lighting>("Lighting");
    setProp(*lighting, "ClockTime", 9.0);
    ChangeLog log(*lighting);
    for (const char* text : {"", "noon", "x7:00:00", ":30", "-", "  "}) {
        try {
            setProp(*lighting, "TimeOfDay", text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const ScriptError& e) {
            EXPECT_STREQ(e.what(), "TimeOfDay must be formatted as HH:MM:SS");
        }
    }
    EXPECT_EQ(lighting->ClockTime, 9.0);
    EXPECT_TRUE(log.names.empty());
}

TEST(LightingClock, SameTextStillFiresAndClockTimeFiresAlone) {
    auto lighting = make<Lighting>("Lighting");
    int timeOfDayHeard = 0;
    lighting->propertyChangedSignal("TimeOfDay")->add([&](const std::vector<Value>&) { ++timeOfDayHeard; });
    ChangeLog log(*lighting);
    setProp(*lighting, "TimeOfDay", getProp(*lighting, "TimeOfDay"));
    EXPECT_EQ(timeOfDayHeard, 1);
    setProp(*lighting, "ClockTime", 3.0);
    EXPECT_EQ(timeOfDayHeard, 1);
    EXPECT_EQ(log.names, (std::vector<std::string>{"ClockTime", "TimeOfDay", "ClockTime"}));
}

TEST(LightingSun, DirectionFollowsClockAndLatitude) {
    auto lighting = make<Lighting>("Lighting");
    lighting->GeographicLatitude = 0;
    struct Case {
        double clockTime;
        Vec3 direction;
    };
    const Case cases[] = {
        {12, {0, 1, 0}}, {18, {1, 0, 0}}, {6, {-1, 0, 0}}, {0, {0, -1, 0}}, {-6, {1, 0, 0}}, {42, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        lighting->ClockTime = c.clockTime;
        expectNear(lighting->sunDirection(), c.direction, 1e-12);
    }
    lighting->GeographicLatitude = 41.73;
    lighting->ClockTime = -6;
    const Vec3 early = lighting->sunDirection();
    lighting->ClockTime = 18;
    expectNear(early, lighting->sunDirection(), 1e-12);

    // At latitude 90 the noon sun leans 45 degrees toward +Z.
    lighting->GeographicLatitude = 90;
    lighting->ClockTime = 12;
    expectNear(lighting->sunDirection(), {0, std::sqrt(0.5), std::sqrt(0.5)}, 1e-12);
}

TEST(LightingDefaults, NewServiceAndLightsReportDefaults) {
    auto lighting = make<Lighting>("Lighting");
    EXPECT_TRUE(lighting->classInfo().isService);
    EXPECT_EQ(getProp(*lighting, "ClockTime").get<double>(), 14);
    EXPECT_EQ(getProp(*lighting, "TimeOfDay").get<std::string>(), "14:00:00");
    EXPECT_EQ(getProp(*lighting, "Brightness").get<double>(), 2);
    EXPECT_EQ(getProp(*lighting, "OutdoorAmbient").get<Color3>(), (Color3{128 / 255.0, 128 / 255.0, 128 / 255.0}));
    EXPECT_EQ(getProp(*lighting, "FogEnd").get<double>(), 100000);
    EXPECT_EQ(getProp(*lighting, "GeographicLatitude").get<double>(), 41.73);

    auto light = make<Instance>("PointLight");
    EXPECT_TRUE(getProp(*light, "Enabled").get<bool>());
    EXPECT_EQ(getProp(*light, "Color").get<Color3>(), (Color3{1, 1, 1}));
    EXPECT_EQ(getProp(*light, "Brightness").get<double>(), 1);
    EXPECT_EQ(getProp(*light, "Range").get<double>(), 8);
    EXPECT_FALSE(getProp(*light, "Shadows").get<bool>());
    EXPECT_TRUE(getProp(*make<Instance>("ForceField"), "Visible").get<bool>());
}

}  // namespace
}  // namespace brivel
