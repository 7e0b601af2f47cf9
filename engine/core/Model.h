#pragma once

#include <memory>

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

class BasePart;

// A group of parts moved and measured as one.
class Model : public Instance {
public:
    Model() : Instance("Model") {}

    std::weak_ptr<BasePart> PrimaryPart;

    // The box that encloses every corner of every part below the model, aligned with the primary
    // part's axes (the world's when it has none). No parts: that rotation at the origin, size zero.
    void getBoundingBox(CFrame& frame, Vec3& size) const;
    // The primary part's frame when it has a live one, else the bounding box's frame.
    CFrame getPivot() const;
    // Moves and turns every part below the model rigidly so that its pivot lands on `target`; each
    // part fires its own frame changes. Throws ScriptError for a frame that is not finite.
    void pivotTo(const CFrame& target);

protected:
    // For classes derived from Model (the workspace).
    explicit Model(const char* className) : Instance(className) {}
};

}  // namespace brivel
