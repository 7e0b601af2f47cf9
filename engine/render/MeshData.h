#pragma once

#include <cstdint>
#include <vector>

#include "core/MathTypes.h"

namespace brivel {

// One vertex as the renderer's vertex layout reads it: 32 bytes, tightly packed.
struct MeshVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};  // unit length, or all zero where no direction could be formed
    float uv[2] = {0, 0};
};
static_assert(sizeof(MeshVertex) == 32, "the renderer's vertex layout expects 32-byte vertices");

// The engine's one triangle-mesh type: loaded mesh files, part shapes and rounded boxes.
// Positions lie in the unit box centred on the origin; the mesh is drawn scaled by its part's size.
struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;  // triangle list: three indices per triangle
    Vec3 nativeSize{1, 1, 1};       // size of the source geometry before it was normalised
};

}  // namespace brivel
