#pragma once

#include <string>

#include "render/MeshData.h"

namespace brivel {

// Reads the triangle-list primitives of every node of a glTF (JSON or binary) document into
// `out`, each placed by its node's world transform (not yet normalised into the unit box). Only
// embedded buffers are read; nothing is fetched from files and no image is decoded. On failure
// returns false with one of "invalid glTF", "glTF buffers must be embedded",
// "glTF contains no triangle meshes" or "mesh is too large".
bool readGltfMesh(const std::string& bytes, MeshData& out, std::string& error);

}  // namespace brivel
