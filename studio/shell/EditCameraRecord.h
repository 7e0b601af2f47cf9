#pragma once
// The edit camera's pose as the project's metadata keeps it between sessions.

#include <nlohmann/json_fwd.hpp>

#include "core/MathTypes.h"

namespace studio {

// Where the edit camera stands and looks; the field of view is not stored.
struct EditCameraPose {
    brivel::Vec3 position{0.0, 24.0, 48.0};
    double yaw = 0.0;
    double pitch = -0.4;
};

// {"position": [x, y, z], "yaw": yaw, "pitch": pitch}.
nlohmann::json editCameraRecord(const EditCameraPose& pose);

// Takes the pose from a record whose "position" is an array of exactly three numbers; "yaw" then
// defaults to 0 and "pitch" to -0.4. Any other shape, or a member of another type, is refused
// (false) and `pose` stays as it was.
bool readEditCameraRecord(const nlohmann::json& record, EditCameraPose& pose);

}  // namespace studio
