#include "studio/editing/EditorCamera.h"

namespace studio {

void EditorCamera::reset() { *this = EditorCamera(); }

brivel::Mat3 EditorCamera::rotation() const { return brivel::Mat3::rotY(yaw) * brivel::Mat3::rotX(pitch); }

brivel::CFrame EditorCamera::cframe() const { return brivel::CFrame{rotation(), position}; }

}  // namespace studio
