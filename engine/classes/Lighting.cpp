#include "classes/Lighting.h"

#include <cmath>
#include <numbers>

namespace brivel {

Vec3 Lighting::sunDirection() const {
    const double t = std::fmod(std::fmod(ClockTime, 24.0) + 24.0, 24.0);
    const double hour = (t - 12.0) / 24.0 * 2.0 * std::numbers::pi;
    const double tilt = GeographicLatitude * std::numbers::pi / 180.0 * 0.5;
    const Vec3 v{std::sin(hour), std::cos(tilt) * std::cos(hour), std::sin(tilt) * std::cos(hour)};
    const double lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(lengthSquared > 0)) return Vec3{0, 0, 0};
    const double length = std::sqrt(lengthSquared);
    return Vec3{v.x / length, v.y / length, v.z / length};
}

}  // namespace brivel
