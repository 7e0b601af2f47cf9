#pragma once
// One terrain chunk's ground of one material as Wavefront OBJ text.

#include <cstdint>
#include <string>

#include "core/MathTypes.h"

namespace studio {

struct TerrainData;

// Builds the closed solid of the chunk's cells of `material` in world coordinates: the top
// surface with smooth normals, the flat underside at bottomY, and walls down to it wherever a
// neighbour is outside the grid or a hole. Positions and normals are rounded to thousandths and
// shared by value. True when the chunk holds at least one such cell; `text` and the bounds of the
// positions (`min`, `max`) are then replaced, otherwise nothing is written.
bool buildTerrainChunkObj(const TerrainData& terrain, int cx, int cz, std::uint16_t material, std::string& text,
                          brivel::Vec3& min, brivel::Vec3& max);

}  // namespace studio
