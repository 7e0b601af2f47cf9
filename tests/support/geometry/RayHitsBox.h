#pragma once
// Picture tests ask which pixels an axis-aligned box covers: the ray through a pixel meets it.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/MathTypes.h"

namespace brivel::test {

// Whether the ray meets the box (centre, half size) in front of its origin.
inline bool rayHitsBox(const Ray& ray, const Vec3& centre, const Vec3& half) {
    double near = 0;
    double far = 1e30;
    const double origin[3] = {ray.origin.x - centre.x, ray.origin.y - centre.y, ray.origin.z - centre.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double extent[3] = {half.x, half.y, half.z};
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(direction[i]) < 1e-12) {
            if (std::fabs(origin[i]) > extent[i]) return false;
            continue;
        }
        double a = (-extent[i] - origin[i]) / direction[i];
        double b = (extent[i] - origin[i]) / direction[i];
        if (a > b) std::swap(a, b);
        near = std::max(near, a);
        far = std::min(far, b);
        if (near > far) return false;
    }
    return true;
}

}  // namespace brivel::test
