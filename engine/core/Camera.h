#pragma once

#include <cstdint>
#include <memory>

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

// A point of view on the world; the workspace's current camera is the one the renderer draws.
class Camera : public Instance {
public:
    Camera() : Instance("Camera") {}
    // Releases the CameraSubject reference.
    ~Camera() override;

    brivel::CFrame CFrame = brivel::CFrame::lookAt(Vec3{0, 20, 20}, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    brivel::CFrame Focus;
    double FieldOfView = 70;    // vertical, degrees
    int32_t CameraType = 5;     // CameraType: Custom
    std::weak_ptr<Instance> CameraSubject;
    Vec2 ViewportSize{1280, 720};  // pixels; written by the renderer
    double nearPlane = 0.1;

    // The ray from the camera through the pixel (x, y) (origin at the top left), starting
    // `depth` studs along it; the direction is of unit length (zero when degenerate).
    Ray viewportPointToRay(double x, double y, double depth) const;
    // The pixel position of a world point, with the depth in front of the camera as z (negative
    // behind it); `onScreen` tells whether the point is in front and inside the picture.
    Vec3 worldToViewportPoint(const Vec3& point, bool& onScreen) const;
};

}  // namespace brivel
