#pragma once

#include <cstddef>
#include <string>

#include "render/MeshData.h"

namespace brivel {

// Largest mesh a file may give (both inclusive): 64,000,000 bytes of vertices and 24,000,000
// bytes of indices.
inline constexpr size_t kMaxMeshVertices = 2'000'000;
inline constexpr size_t kMaxMeshIndices = 6'000'000;

// Decodes a glTF or GLB file (by its "glTF" magic or a ".gltf"/".glb" ending of `name`) or a
// Wavefront OBJ text (".obj" ending; endings are case-sensitive) into `out`, centred and scaled
// into the unit box, with the source size in `nativeSize`. On failure returns false with the
// reason in `error`; `out` then holds no usable mesh. No shared state: any thread.
bool loadMeshFromMemory(const std::string& bytes, const std::string& name, MeshData& out, std::string& error);

namespace meshdetail {

// Recomputes every normal from the triangles (area-weighted, then normalised) unless
// `hasNormals`; a vertex in no triangle gets a zero normal.
void computeFlatNormalsIfMissing(MeshData& mesh, bool hasNormals);

// Stores a double into a float without leaving float range: NaN stays NaN, larger magnitudes
// saturate to the largest finite float.
float toFloat(double value);

}  // namespace meshdetail
}  // namespace brivel
