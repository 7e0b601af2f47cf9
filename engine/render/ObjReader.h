#pragma once

#include <string>
#include <string_view>

#include "render/MeshData.h"

namespace brivel {

// Reads the "v", "vt", "vn" and "f" statements of a Wavefront OBJ text into `out` (not yet
// normalised into the unit box). Corners that repeat a (position, texture, normal) triple share
// one vertex. On failure returns false with one of "malformed OBJ face", "OBJ index out of range",
// "OBJ contains no faces" or "mesh is too large".
bool readObjMesh(std::string_view text, MeshData& out, std::string& error);

}  // namespace brivel
