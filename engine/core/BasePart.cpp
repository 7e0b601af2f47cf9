#include "core/BasePart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/DataModel.h"
#include "core/ScriptError.h"

namespace brivel {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Densities of the materials numbered 512 + 16 * index; 0.7 where a material has none of its own.
constexpr std::array<double, 67> kDensities = [] {
    std::array<double, 67> table{};
    for (double& d : table) d = 0.7;
    auto set = [&](int material, double density) { table[(material - 512) / 16] = density; };
    set(512, 0.35);   // Wood
    set(528, 0.35);   // WoodPlanks
    set(784, 2.69);   // Marble
    set(800, 2.69);   // Slate
    set(816, 2.4);    // Concrete
    set(832, 2.69);   // Granite
    set(848, 1.92);   // Brick
    set(864, 1.92);   // Pebble
    set(880, 1.92);   // Cobblestone
    set(1040, 7.85);  // CorrodedMetal
    set(1056, 7.85);  // DiamondPlate
    set(1072, 2.7);   // Foil
    set(1088, 7.85);  // Metal
    set(1280, 0.9);   // Grass
    set(1296, 1.6);   // Sand
    set(1536, 0.919); // Ice
    set(1568, 2.4);   // Glass
    return table;
}();

double sizeAxis(double v) { return std::isfinite(v) && v > BasePart::kMinSize ? v : BasePart::kMinSize; }

// NaN compares false.
bool fitsFloat(double v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

[[noreturn]] void refuseNonFinite(const char* propertyName) {
    throw ScriptError(std::string("Unable to assign property ") + propertyName + ". Value must be finite");
}

}  // namespace

bool isFiniteVector(const Vec3& vector) { return fitsFloat(vector.x) && fitsFloat(vector.y) && fitsFloat(vector.z); }

void requireFiniteVector(const Vec3& vector, const char* propertyName) {
    if (!isFiniteVector(vector)) refuseNonFinite(propertyName);
}

void requireFiniteNumber(double number, const char* propertyName) {
    if (!std::isfinite(number)) refuseNonFinite(propertyName);
}

bool isFiniteFrame(const CFrame& frame) {
    for (double v : frame.rotation.m) {
        if (!fitsFloat(v)) return false;
    }
    return isFiniteVector(frame.position);
}

void requireFiniteFrame(const CFrame& frame, const char* propertyName) {
    if (!isFiniteFrame(frame)) refuseNonFinite(propertyName);
}

BasePart::~BasePart() {
    TouchEnded.disconnectAll();
    Touched.disconnectAll();
}

void BasePart::assignFrame(const brivel::CFrame& frame, const char* propertyName) {
    requireFiniteFrame(frame, propertyName);
    if (frame == CFrame) return;
    // The physics world moves the body of an anchored part at its next step; until then the part
    // is drawn where the body is.
    if (Anchored && bodyIndex >= 0 && !characterPart) {
        if (!drawnApart) {
            drawnCFrame = CFrame;
            drawnApart = true;
        }
        if (const DataModel* model = dataModel()) movedAt = model->gameTime;
    }
    CFrame = frame;
    firePropertyChanged("CFrame");
    firePropertyChanged("Position");
    firePropertyChanged("Orientation");
}

void BasePart::setCFrame(const brivel::CFrame& frame) { assignFrame(frame, "CFrame"); }

bool BasePart::setCFrameFromPhysics(const brivel::CFrame& frame) {
    if (!isFiniteFrame(frame)) return false;
    CFrame = frame;
    return true;
}

void BasePart::setPosition(const Vec3& position) { assignFrame({CFrame.rotation, position}, "Position"); }

Vec3 BasePart::orientationDegrees() const {
    double rx = 0, ry = 0, rz = 0;
    CFrame.toEulerYXZ(rx, ry, rz);
    return {rx * kDegreesPerRadian, ry * kDegreesPerRadian, rz * kDegreesPerRadian};
}

void BasePart::setOrientationDegrees(const Vec3& degrees) {
    // An angle past single precision would still give a finite turn.
    requireFiniteVector(degrees, "Orientation");
    brivel::CFrame frame = brivel::CFrame::fromEulerYXZ(degrees.x * kRadiansPerDegree, degrees.y * kRadiansPerDegree,
                                                        degrees.z * kRadiansPerDegree);
    frame.position = CFrame.position;
    assignFrame(frame, "Orientation");
}

void BasePart::setSize(const Vec3& size) {
    Vec3 clamped{sizeAxis(size.x), sizeAxis(size.y), sizeAxis(size.z)};
    if (clamped == Size) return;
    Size = clamped;
    firePropertyChanged("Size");
}

Vec3 BasePart::effectiveSize() const {
    switch (shape()) {
        case ShapeBall: {
            double m = std::min({Size.x, Size.y, Size.z});
            return {m, m, m};
        }
        case ShapeCylinder: {
            double m = std::min(Size.y, Size.z);
            return {Size.x, m, m};
        }
        default:
            return Size;
    }
}

double BasePart::density() const {
    int64_t offset = int64_t{Material} - 512;
    if (offset < 0 || offset > 1056 || offset % 16 != 0) return 0.7;
    return kDensities[static_cast<size_t>(offset / 16)];
}

double BasePart::mass() const {
    if (Massless) return 0;
    double volume = 0;
    switch (shape()) {
        case ShapeBall: {
            double r = std::min({Size.x, Size.y, Size.z}) / 2;
            volume = 4.1887902047863905 * r * r * r;
            break;
        }
        case ShapeCylinder: {
            double r = std::min(Size.y, Size.z) / 2;
            volume = std::numbers::pi * r * r * Size.x;
            break;
        }
        case ShapeWedge:
            volume = Size.x * Size.y * Size.z / 2;
            break;
        default:
            volume = Size.x * Size.y * Size.z;
            break;
    }
    return volume * density();
}

uint32_t BasePart::changeMarksFor(const std::string& name) {
    // Every marked name starts with one of these letters; most unmarked ones do not.
    switch (name.empty() ? '\0' : name[0]) {
        case 'C':
            if (name == "CFrame") return ChangeTransform;
            if (name == "CanCollide" || name == "CanTouch") return ChangeFlags;
            return 0;
        case 'P':
            return name == "Position" ? uint32_t{ChangeTransform} : 0u;
        case 'O':
            return name == "Orientation" ? uint32_t{ChangeTransform} : 0u;
        case 'S':
            return name == "Size" || name == "Shape" ? uint32_t{ChangeShape} : 0u;
        case 'M':
            if (name == "MeshId") return ChangeShape;
            if (name == "Massless") return ChangeFlags;
            if (name == "Material") return ChangeMaterial | ChangeShape;
            return 0;
        case 'A':
            if (name == "Anchored") return ChangeFlags;
            if (name == "AssemblyLinearVelocity" || name == "AssemblyAngularVelocity") return ChangeVelocity;
            return 0;
        default:
            return 0;
    }
}

void BasePart::markChanged(uint32_t marks) {
    if (!marks) return;
    const bool hadNone = changeMarks == 0;
    changeMarks |= marks;
    if (!hadNone) return;
    if (std::shared_ptr<PartWatcher> watcher = physicsWatcher.lock()) watcher->partMarked(*this);
}

void BasePart::fireChangedSignal(const std::string& name) {
    markChanged(changeMarksFor(name));
    Instance::fireChangedSignal(name);
}

void collectParts(const Instance& root, std::vector<std::shared_ptr<BasePart>>& out) {
    for (std::shared_ptr<Instance>& descendant : root.getDescendants()) {
        if (auto part = std::dynamic_pointer_cast<BasePart>(descendant)) out.push_back(std::move(part));
    }
}

bool isCharacterPart(const BasePart& part) {
    const Instance* ancestor = part.parentRaw();
    for (int level = 0; level < 3 && ancestor; ++level, ancestor = ancestor->parentRaw()) {
        if (ancestor->className() == "Workspace") return false;
        if (ancestor->findFirstChildOfClass("Humanoid")) return true;
    }
    return false;
}

}  // namespace brivel
