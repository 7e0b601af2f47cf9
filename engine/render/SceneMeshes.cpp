// GPU meshes of parts: loaded meshes by MeshId, rounded boxes for character blocks, and one
// shared primitive per part shape.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "core/BasePart.h"
#include "core/Format.h"
#include "render/MeshCache.h"
#include "render/MeshData.h"
#include "render/PrimitiveMesh.h"
#include "render/RendererImpl.h"

namespace brivel {

GpuMesh* Renderer::Impl::meshFor(BasePart& part, MeshCache& meshCache) {
    auto* meshPart = dynamic_cast<MeshPart*>(&part);
    const int shape = part.shape();
    // The common case, a plain part of a primitive shape, without building a key.
    const bool primitive = shape >= 0 && shape < 4;
    if (!meshPart && primitive && shape != BasePart::ShapeBlock && primitiveMeshes[shape]) return primitiveMeshes[shape];
    if (meshPart && !meshPart->MeshId.empty()) {
        // Found by the id itself, so a frame builds no key.
        if (auto known = meshesById.find(meshPart->MeshId); known != meshesById.end())
            return known->second->indexCount ? known->second : nullptr;
        const std::string key = "mesh:" + meshPart->MeshId;
        std::shared_ptr<const MeshData> mesh = meshCache.get(meshPart->MeshId);
        if (!mesh && meshCache.pending(meshPart->MeshId)) return nullptr;  // drawn once it arrives
        if (!mesh) {
            GpuMesh& failure = meshes[key] = GpuMesh{};  // remembered: not asked for again
            meshesById.emplace(meshPart->MeshId, &failure);
            return nullptr;
        }
        meshPart->MeshSize = mesh->nativeSize;
        GpuMesh* gpu = uploadMesh(key, *mesh);
        if (gpu) {
            gpu->terrain = isTerrainChunkMesh(meshPart->MeshId);
            meshesById.emplace(meshPart->MeshId, gpu);
        }
        return gpu;
    }

    if (shape == BasePart::ShapeBlock && !meshPart && isCharacterPart(part)) {
        const Vec3 size = part.effectiveSize();
        // Found by the exact size, so a frame formats no key; sizes whose keys round alike
        // still share one mesh.
        const std::array<uint64_t, 3> exact{std::bit_cast<uint64_t>(size.x), std::bit_cast<uint64_t>(size.y),
                                            std::bit_cast<uint64_t>(size.z)};
        if (auto known = roundedBoxes.find(exact); known != roundedBoxes.end()) return known->second;
        const std::string key = format("rbox:%.3f,%.3f,%.3f", size.x, size.y, size.z);
        GpuMesh* gpu = nullptr;
        if (auto found = meshes.find(key); found != meshes.end()) {
            gpu = &found->second;
        } else {
            const double radius = std::min(0.1 * std::min({size.x, size.y, size.z}), 0.08);
            gpu = uploadMesh(key, buildRoundedBox(size, radius, 3));
        }
        if (gpu) roundedBoxes.emplace(exact, gpu);
        return gpu;
    }
    if (primitive && primitiveMeshes[shape]) return primitiveMeshes[shape];
    const std::string key = "prim:" + std::to_string(shape);
    GpuMesh* mesh = nullptr;
    if (auto found = meshes.find(key); found != meshes.end()) {
        mesh = &found->second;
    } else {
        mesh = uploadMesh(key, buildPrimitive(static_cast<PartType>(shape)));
    }
    if (primitive) primitiveMeshes[shape] = mesh;
    return mesh;
}

GpuMesh* Renderer::Impl::uploadMesh(const std::string& key, const MeshData& mesh) {
    const size_t vertexBytes = mesh.vertices.size() * sizeof(MeshVertex);
    const size_t indexBytes = mesh.indices.size() * sizeof(uint32_t);
    if (vertexBytes == 0 || indexBytes == 0) return nullptr;
    // Indices past the vertex array would read outside the buffer.
    const uint32_t vertexCount = uint32_t(mesh.vertices.size());
    if (std::any_of(mesh.indices.begin(), mesh.indices.end(), [&](uint32_t i) { return i >= vertexCount; }))
        return nullptr;
    while (glGetError() != GL_NO_ERROR) {
    }
    GpuMesh gpu;
    gpu.vertexArray = GlHandle::vertexArray();
    gpu.vertexBuffer = GlHandle::buffer();
    gpu.indexBuffer = GlHandle::buffer();
    if (!gpu.vertexArray || !gpu.vertexBuffer || !gpu.indexBuffer) return nullptr;
    glBindVertexArray(gpu.vertexArray.id());
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vertexBuffer.id());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexBytes), mesh.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer.id());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexBytes), mesh.indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(offsetof(MeshVertex, uv)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return nullptr;
    gpu.indexCount = uint32_t(mesh.indices.size() / 3 * 3);
    gpu.order = nextMeshOrder++;
    GpuMesh& stored = meshes[key];
    stored = std::move(gpu);
    return &stored;
}

}  // namespace brivel
