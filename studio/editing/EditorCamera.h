#pragma once
// The viewport's edit camera: a free-flying eye described by position, yaw and pitch.

#include "core/MathTypes.h"

namespace studio {

// Where the viewport looks from. The frame's rotation is rotY(yaw) × rotX(pitch); the camera looks
// along the negated third column (forward), the first is right, the second up.
struct EditorCamera {
    static constexpr brivel::Vec3 kResetPosition{0, 24, 48};
    static constexpr double kResetYaw = 0;
    static constexpr double kResetPitch = -0.4;
    static constexpr double kResetFieldOfView = 70;
    // Pitch stays within this many radians of the horizon.
    static constexpr double kPitchLimit = 1.55;

    brivel::Vec3 position = kResetPosition;
    double yaw = kResetYaw;            // radians about world Y
    double pitch = kResetPitch;        // radians about the camera's X
    double fieldOfView = kResetFieldOfView;  // vertical, degrees

    // The reset pose: (0, 24, 48) looking slightly down the negative Z axis, 70 degrees.
    void reset();
    // The camera's rotation of the current yaw and pitch.
    brivel::Mat3 rotation() const;
    // That rotation at the position.
    brivel::CFrame cframe() const;
};

}  // namespace studio
