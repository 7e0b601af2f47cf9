#pragma once

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

// The service with the world's light and time of day.
class Lighting : public Instance {
public:
    Lighting() : Instance("Lighting") {}

    double ClockTime = 14;  // hours, stored unwrapped
    double Brightness = 2;
    Color3 Ambient{0, 0, 0};
    Color3 OutdoorAmbient{128.0 / 255.0, 128.0 / 255.0, 128.0 / 255.0};
    Color3 FogColor{192.0 / 255.0, 192.0 / 255.0, 192.0 / 255.0};
    double FogStart = 0;
    double FogEnd = 100000;
    bool GlobalShadows = true;
    double GeographicLatitude = 41.73;  // degrees
    double ExposureCompensation = 0;

    // Unit vector toward the sun for ClockTime and GeographicLatitude: straight up at noon on the
    // equator, +X at 18:00; (0, 0, 0) only when the direction degenerates.
    Vec3 sunDirection() const;
};

}  // namespace brivel
