#include "core/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brivel {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

Vec2 pictureSize(const Vec2& viewport) { return {std::max(viewport.x, 1.0), std::max(viewport.y, 1.0)}; }

}  // namespace


Camera::~Camera() { CameraSubject.reset(); }

Ray Camera::viewportPointToRay(double x, double y, double depth) const {
    const Vec2 size = pictureSize(ViewportSize);
    const double t = std::tan(FieldOfView * kRadiansPerDegree * 0.5);
    const Vec3 local{t * (size.x / size.y) * (2 * x / size.x - 1), t * (1 - 2 * y / size.y), -1};
    const Vec3 direction = (CFrame.rotation * local).normalized();
    return {CFrame.position + direction * depth, direction};
}

Vec3 Camera::worldToViewportPoint(const Vec3& point, bool& onScreen) const {
    const Vec2 size = pictureSize(ViewportSize);
    const Vec3 local = CFrame.rotation.transposedTimes(point - CFrame.position);
    const double d = local.z;
    const double denominator = std::abs(d) < 1e-9 ? 1e-9 : -d;
    const double t = std::tan(FieldOfView * kRadiansPerDegree * 0.5);
    const double nx = local.x / denominator / (t * size.x / size.y);
    const double ny = local.y / denominator / t;
    onScreen = d < 0 && std::abs(nx) <= 1 && std::abs(ny) <= 1;
    return {(nx + 1) / 2 * size.x, (1 - ny) / 2 * size.y, -d};
}

}  // namespace brivel
