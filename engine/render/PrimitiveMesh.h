#pragma once

#include <cstdint>

#include "core/MathTypes.h"
#include "render/MeshData.h"

namespace brivel {

// Part shapes, numbered as the PartType enum items.
enum class PartType : int32_t { Ball = 0, Block = 1, Cylinder = 2, Wedge = 3 };

// The unit-size mesh of a part shape; every value other than Ball, Cylinder and Wedge gives the
// block. Pure: any thread.
MeshData buildPrimitive(PartType type);

// A box of `size` whose edges and corners are rounded by `radius` (clamped to 0..half the
// smallest size component), with `segments` (clamped to 1..12) steps per quarter of a rounded
// edge, expressed in the unit box (positions divided by the size). Sizes must be positive.
MeshData buildRoundedBox(const Vec3& size, double radius, int segments);

}  // namespace brivel
