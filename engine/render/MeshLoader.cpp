#include "render/MeshLoader.h"

#include <cmath>
#include <limits>

#include "render/GltfReader.h"
#include "render/ObjReader.h"

namespace brivel {
namespace meshdetail {

float toFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::max();
    if (value < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

void computeFlatNormalsIfMissing(MeshData& mesh, bool hasNormals) {
    if (hasNormals) return;
    std::vector<Vec3> sums(mesh.vertices.size());
    const size_t triangles = mesh.indices.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        const uint32_t* tri = &mesh.indices[3 * t];
        const float* p0 = mesh.vertices[tri[0]].position;
        const float* p1 = mesh.vertices[tri[1]].position;
        const float* p2 = mesh.vertices[tri[2]].position;
        const Vec3 a{double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
        const Vec3 b{double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
        const Vec3 n = a.cross(b);
        for (int i = 0; i < 3; ++i) sums[tri[i]] += n;
    }
    for (size_t i = 0; i < sums.size(); ++i) {
        const Vec3 n = sums[i].normalized();
        float* out = mesh.vertices[i].normal;
        out[0] = toFloat(n.x);
        out[1] = toFloat(n.y);
        out[2] = toFloat(n.z);
    }
}

}  // namespace meshdetail

namespace {

bool endsWith(const std::string& text, std::string_view ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Centres the mesh on the origin and scales each axis by its extent (at least 1e-6). Coordinates
// that are not finite take no part in the bounds and are moved to the centre.
void normalizeIntoUnitBox(MeshData& mesh) {
    if (mesh.vertices.empty()) return;
    double lo[3] = {1e30, 1e30, 1e30};
    double hi[3] = {-1e30, -1e30, -1e30};
    for (const MeshVertex& v : mesh.vertices) {
        for (int i = 0; i < 3; ++i) {
            const double p = v.position[i];
            if (!std::isfinite(p)) continue;
            lo[i] = std::min(lo[i], p);
            hi[i] = std::max(hi[i], p);
        }
    }
    double centre[3];
    double extent[3];
    for (int i = 0; i < 3; ++i) {
        if (lo[i] > hi[i]) lo[i] = hi[i] = 0;  // no finite coordinate on this axis
        centre[i] = (lo[i] + hi[i]) / 2;
        extent[i] = std::max(hi[i] - lo[i], 1e-6);
    }
    for (MeshVertex& v : mesh.vertices) {
        for (int i = 0; i < 3; ++i) {
            const double p = v.position[i];
            v.position[i] = std::isfinite(p) ? static_cast<float>((p - centre[i]) / extent[i]) : 0.0f;
        }
    }
    mesh.nativeSize = {extent[0], extent[1], extent[2]};
}

}  // namespace

bool loadMeshFromMemory(const std::string& bytes, const std::string& name, MeshData& out, std::string& error) {
    out = MeshData{};
    bool decoded = false;
    if ((bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0) || endsWith(name, ".gltf") || endsWith(name, ".glb")) {
        decoded = readGltfMesh(bytes, out, error);
    } else if (endsWith(name, ".obj")) {
        decoded = readObjMesh(bytes, out, error);
    } else {
        error = "unsupported mesh format (use .glb, .gltf or .obj)";
        return false;
    }
    if (!decoded) {
        out = MeshData{};
        return false;
    }
    if (out.vertices.size() > kMaxMeshVertices || out.indices.size() > kMaxMeshIndices) {
        out = MeshData{};
        error = "mesh is too large";
        return false;
    }
    normalizeIntoUnitBox(out);
    return true;
}

}  // namespace brivel
