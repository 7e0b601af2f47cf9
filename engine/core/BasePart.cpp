#include "core/BasePart.h"

#include <cmath>
#include <string_view>

namespace brivel {

namespace {

uint32_t marksFor(std::string_view name) {
    if (name == "CFrame" || name == "Position" || name == "Orientation") return ChangeTransform;
    if (name == "Size" || name == "Shape" || name == "MeshId") return ChangeShape;
    if (name == "Anchored" || name == "CanCollide" || name == "CanTouch" || name == "Massless") return ChangeFlags;
    if (name == "AssemblyLinearVelocity" || name == "AssemblyAngularVelocity") return ChangeVelocity;
    if (name == "Material") return ChangeMaterial | ChangeShape;
    return 0;
}

// NaN and infinities become the minimum too, so no unusable size reaches the physics world.
double atLeastMinimum(double v) { return std::isfinite(v) && v >= 0.001 ? v : 0.001; }

}  // namespace

void BasePart::setCFrame(const brivel::CFrame& frame) {
    if (frame == CFrame) return;
    CFrame = frame;
    firePropertyChanged("CFrame");
    firePropertyChanged("Position");
    firePropertyChanged("Orientation");
}

void BasePart::setSize(const Vec3& size) {
    Vec3 clamped{atLeastMinimum(size.x), atLeastMinimum(size.y), atLeastMinimum(size.z)};
    if (clamped == Size) return;
    Size = clamped;
    firePropertyChanged("Size");
}

void BasePart::fireChangedSignal(const std::string& name) {
    changeMarks |= marksFor(name);
    Instance::fireChangedSignal(name);
}

}  // namespace brivel
