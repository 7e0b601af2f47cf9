#pragma once

#include <cstdint>
#include <string>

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

// A solid piece of the world. Abstract: only its derived classes are created.
class BasePart : public Instance {
public:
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
    // Read and cleared by the physics world.
    uint32_t changeMarks = ChangeTransform | ChangeShape | ChangeFlags;
    int32_t bodyIndex = -1;       // the physics body, -1 for none; written by the physics world
    bool characterPart = false;   // written by the physics world
    Signal Touched;               // (other part)
    Signal TouchEnded;            // (other part)
    brivel::CFrame CFrame;
    Vec3 Size{4, 1, 2};

    // Stores the frame and fires "CFrame", "Position", "Orientation" when it differs exactly.
    void setCFrame(const brivel::CFrame& frame);
    // Stores a simulated frame: no change events and no change marks.
    void setCFrameFromPhysics(const brivel::CFrame& frame) { CFrame = frame; }
    // Raises each axis to at least 0.001 (NaN and infinities become 0.001), then stores and fires
    // "Size" when it differs.
    void setSize(const Vec3& size);

    // Records the change marks of the property, then fires Changed.
    void fireChangedSignal(const std::string& name) override;
    // The part's shape as a PartType item value (Block 1 here).
    virtual int shape() const { return 1; }

protected:
    explicit BasePart(const char* className) : Instance(className) {}
};

// The plain building block; its shape is a property.
class Part : public BasePart {
public:
    Part() : BasePart("Part") {}

    int32_t Shape = 1;  // PartType: Ball 0, Block 1, Cylinder 2, Wedge 3

    int shape() const override { return Shape; }

protected:
    explicit Part(const char* className) : BasePart(className) {}
};

}  // namespace brivel
