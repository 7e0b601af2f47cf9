#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Instance.h"
#include "core/MathTypes.h"
#include "core/Signal.h"

namespace brivel {

// A solid block of the 3-D world: its frame, size and surface, and the change marks through
// which it tells the physics world what to rebuild. Abstract in the catalogue; the creatable
// kinds derive from it.
class BasePart : public Instance {
public:
    // Bits of `changeMarks`, read and cleared by the physics world.
    enum ChangeMark : uint32_t {
        ChangeTransform = 1,
        ChangeShape = 2,
        ChangeFlags = 4,
        ChangeVelocity = 8,
        ChangeMaterial = 16,
    };

    // PartType item values returned by shape().
    static constexpr int ShapeBall = 0;
    static constexpr int ShapeBlock = 1;
    static constexpr int ShapeCylinder = 2;
    static constexpr int ShapeWedge = 3;

    // Smallest extent of any axis.
    static constexpr double kMinSize = 0.001;

    explicit BasePart(const char* className);
    // Disconnects TouchEnded, then Touched.
    ~BasePart() override;

    brivel::Color3 Color{163.0 / 255.0, 162.0 / 255.0, 165.0 / 255.0};  // "Medium stone grey"
    int32_t Material = 256;                                              // Plastic
    double Transparency = 0;
    double Reflectance = 0;
    bool Anchored = false;
    bool CanCollide = true;
    bool CanTouch = true;
    bool CanQuery = true;
    bool CastShadow = true;
    bool Massless = false;
    bool Locked = false;
    Vec3 AssemblyLinearVelocity;
    Vec3 AssemblyAngularVelocity;
    double LocalTransparencyModifier = 0;
    uint32_t changeMarks = ChangeTransform | ChangeShape | ChangeFlags;
    int32_t bodyIndex = -1;       // physics body, -1 for none; kept by the physics world
    bool inCharacter = false;     // kept by the physics world for parts of character models
    Signal Touched;               // (other part)
    Signal TouchEnded;            // (other part)
    brivel::CFrame CFrame;
    Vec3 Size{4, 1, 2};

    // Stores the frame and fires "CFrame", "Position", "Orientation" when it differs exactly.
    // Throws ScriptError (nothing changed) for a frame holding NaN or an infinity.
    void setCFrame(const brivel::CFrame& frame);
    // Stores the frame without events or change marks (simulated or replicated frames). A frame
    // holding NaN or an infinity is dropped; returns whether the frame was stored.
    bool setCFrameFromPhysics(const brivel::CFrame& frame);
    // The current rotation at a new position, through setCFrame.
    void setPosition(const Vec3& position);
    // Y-X-Z Euler angles of the rotation, in degrees, as (x, y, z).
    Vec3 orientationDegrees() const;
    // Rotation from Y-X-Z Euler degrees, position kept, through setCFrame.
    void setOrientationDegrees(const Vec3& degrees);
    // Raises each axis to at least kMinSize (NaN and infinities become kMinSize) and fires
    // "Size" when the result differs.
    void setSize(const Vec3& size);

    // The size the shape really occupies: a ball's smallest axis on all three, a cylinder's
    // smaller cross axis on Y and Z.
    Vec3 effectiveSize() const;
    // Density of the material; 0.7 for materials without their own.
    double density() const;
    // 0 when massless, else the shape's volume times the density.
    double mass() const;

    // Records the change marks of the property, then fires Changed.
    void fireChangedSignal(const std::string& name) override;
    // The PartType item value of the part's geometry; Block here.
    virtual int shape() const { return ShapeBlock; }

    // The change mark bits that a change of `propertyName` records (0 for none).
    static uint32_t changeMarksFor(const std::string& propertyName);

    // Shared by the frame-changing setters: throws ScriptError naming `propertyName` when the
    // frame holds NaN or an infinity, else applies it like setCFrame.
    void assignFrame(const brivel::CFrame& frame, const char* propertyName);
};

// True when all twelve numbers of the frame are finite.
bool isFiniteFrame(const CFrame& frame);

// Appends every descendant of `root` that is a BasePart, in getDescendants order; `root` itself
// is not included and `out` is not cleared.
void collectParts(const Instance& root, std::vector<std::shared_ptr<BasePart>>& out);

// True when one of the part's parent, grandparent or great-grandparent holds a Humanoid, with
// no Workspace met on the way up.
bool isCharacterPart(const BasePart& part);

}  // namespace brivel
