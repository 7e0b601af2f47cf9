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

    brivel::CFrame CFrame = brivel::CFrame::lookAt(Vec3{0, 20, 20}, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    brivel::CFrame Focus;
    double FieldOfView = 70;    // vertical, degrees
    int32_t CameraType = 5;     // CameraType: Custom
    std::weak_ptr<Instance> CameraSubject;
    Vec2 ViewportSize{1280, 720};  // pixels; written by the renderer
    double nearPlane = 0.1;
};

}  // namespace brivel
