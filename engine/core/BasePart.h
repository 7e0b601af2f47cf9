#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

// What kind of part state changed since the physics world last looked (bits of changeMarks).
enum ChangeMark : uint32_t {
    ChangeTransform = 1,
    ChangeShape = 2,
    ChangeFlags = 4,
    ChangeVelocity = 8,
    ChangeMaterial = 16,
};

class BasePart;

// Told by a watched part whenever its change marks go from none to some, so that the physics
// world looks only at parts that changed.
class PartWatcher {
public:
    virtual ~PartWatcher() = default;
    virtual void partMarked(BasePart& part) = 0;
};

// A solid piece of the world: its frame, size and surface, and the change marks through which it
// tells the physics world what to rebuild. Abstract: only its derived classes are created.
class BasePart : public Instance {
public:
    // PartType item values returned by shape().
    static constexpr int ShapeBall = 0;
    static constexpr int ShapeBlock = 1;
    static constexpr int ShapeCylinder = 2;
    static constexpr int ShapeWedge = 3;
    // Smallest extent of any axis.
    static constexpr double kMinSize = 0.001;

    // Disconnects TouchEnded, then Touched.
    ~BasePart() override;

    Color3 Color{163.0 / 255.0, 162.0 / 255.0, 165.0 / 255.0};  // "Medium stone grey"
    int32_t Material = 256;                                    // Plastic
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
    // Read and cleared by the physics world; added to through markChanged.
    uint32_t changeMarks = ChangeTransform | ChangeShape | ChangeFlags;
    // The physics world watching the part while it is in that world's Workspace.
    std::weak_ptr<PartWatcher> physicsWatcher;
    int32_t bodyIndex = -1;       // the physics body, -1 for none; written by the physics world
    bool characterPart = false;   // written by the physics world
    // An anchored part that scripts move is drawn where its physics body is while the body
    // follows the move over the next fixed steps, so that what rests on it is drawn resting on
    // it: the frame setters keep the frame it had (where its body is) when they move it, and the
    // physics world moves it along with the body. Not a property: scripts see CFrame.
    bool drawnApart = false;
    brivel::CFrame drawnCFrame;
    // The game time at which the frame setters last moved the part (anchored parts with a body):
    // the physics world spreads each move over the game time since the move before it.
    double movedAt = 0;
    Signal Touched;               // (other part)
    Signal TouchEnded;            // (other part)
    brivel::CFrame CFrame;
    Vec3 Size{4, 1, 2};

    // Stores the frame and fires "CFrame", "Position", "Orientation" when it differs exactly.
    // Throws ScriptError (nothing changed) for a frame holding NaN or an infinity.
    void setCFrame(const brivel::CFrame& frame);
    // Where the part is drawn: CFrame, or where the physics world's body of an anchored part is
    // while it follows a move.
    const brivel::CFrame& drawnFrame() const { return drawnApart ? drawnCFrame : CFrame; }
    // Stores a simulated or replicated frame: no change events and no change marks. A frame
    // holding NaN or an infinity is dropped; returns whether the frame was stored.
    bool setCFrameFromPhysics(const brivel::CFrame& frame);
    // The current rotation at a new position, through setCFrame.
    void setPosition(const Vec3& position);
    // Y-X-Z Euler angles of the rotation, in degrees, as (x, y, z).
    Vec3 orientationDegrees() const;
    // Rotation from Y-X-Z Euler angles in degrees, position kept, through setCFrame.
    void setOrientationDegrees(const Vec3& degrees);
    // Raises each axis to at least kMinSize (NaN and infinities become kMinSize), then stores
    // and fires "Size" when the result differs.
    void setSize(const Vec3& size);
    // As setCFrame, naming `propertyName` in the error; for the setters of the frame's views.
    void assignFrame(const brivel::CFrame& frame, const char* propertyName);

    // The size the shape occupies: a ball's smallest axis on all three, a cylinder's smaller
    // cross axis on Y and Z (its axis is X), other shapes Size itself.
    Vec3 effectiveSize() const;
    // Density of the material; 0.7 for materials without their own.
    double density() const;
    // 0 when massless, else the shape's volume times the density.
    double mass() const;

    // Adds change marks; the watcher hears of it when the part had none.
    void markChanged(uint32_t marks);
    // Records the change marks of the property, then fires Changed.
    void fireChangedSignal(const std::string& name) override;
    // The part's shape as a PartType item value (Block here).
    virtual int shape() const { return ShapeBlock; }

    // The change mark bits that a change of the named property records (0 for none).
    static uint32_t changeMarksFor(const std::string& propertyName);

protected:
    explicit BasePart(const char* className) : Instance(className) {}
};

// The plain building block; its shape is a property.
class Part : public BasePart {
public:
    Part() : BasePart("Part") {}

    int32_t Shape = ShapeBlock;  // PartType: Ball 0, Block 1, Cylinder 2, Wedge 3

    int shape() const override { return Shape; }

protected:
    explicit Part(const char* className) : BasePart(className) {}
};

// A part where characters appear.
class SpawnLocation : public Part {
public:
    SpawnLocation() : Part("SpawnLocation") {}

    bool Enabled = true;
};

// A part whose shape is always a wedge.
class WedgePart : public BasePart {
public:
    WedgePart() : BasePart("WedgePart") {}

    int shape() const override { return ShapeWedge; }
};

// A part drawn with a loaded mesh; it collides as a block.
class MeshPart : public BasePart {
public:
    MeshPart() : BasePart("MeshPart") {}

    std::string MeshId;      // content id of the mesh
    std::string TextureID;   // content id of the texture
    Vec3 MeshSize{1, 1, 1};  // native size of the loaded mesh, written by the renderer
};

// True when all twelve numbers of the frame are finite in single precision, as the physics world
// and Vector3 hold them: 1e39 is as unusable there as infinity.
bool isFiniteFrame(const brivel::CFrame& frame);
// Throws ScriptError "Unable to assign property <name>. Value must be finite" unless isFiniteFrame.
void requireFiniteFrame(const brivel::CFrame& frame, const char* propertyName);
// The same for a vector (a size, a velocity).
bool isFiniteVector(const Vec3& vector);
void requireFiniteVector(const Vec3& vector, const char* propertyName);
// The same for a number (a range, a height, an angle of view): only NaN and the infinities are
// refused; a large finite number is kept, as what reads it clamps it or takes any size.
void requireFiniteNumber(double number, const char* propertyName);

// Appends every descendant of `root` that is a BasePart, in getDescendants order; `root` itself
// is not included and `out` is not cleared.
void collectParts(const Instance& root, std::vector<std::shared_ptr<BasePart>>& out);

// True when the part's parent, grandparent or great-grandparent holds a Humanoid, with no
// Workspace met on the way up.
bool isCharacterPart(const BasePart& part);

}  // namespace brivel
