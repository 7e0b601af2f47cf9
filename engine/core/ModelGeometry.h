#pragma once
// Bounding box, pivot and moving of a model as a whole.

#include "core/MathTypes.h"

namespace brivel {

class Model;

// The box that encloses every corner of every part below the model, aligned with the primary
// part's axes (the world's when it has none). No parts: that rotation at the origin, size zero.
void getBoundingBox(const Model& model, CFrame& frame, Vec3& size);
// The primary part's frame when it has a live one, else the bounding box's frame.
CFrame getPivot(const Model& model);
// Moves and turns every part below the model rigidly so that its pivot lands on `target`; each
// part fires its own frame changes.
void pivotTo(Model& model, const CFrame& target);

}  // namespace brivel
