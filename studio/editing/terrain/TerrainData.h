#pragma once
// The studio's heightfield terrain: a grid of square cells in the XZ plane with one height per
// grid vertex and one ground material per cell. A studio document only; games see the chunk
// meshes baked from it.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/MathTypes.h"

namespace studio {

// Heightfield terrain. Grid vertex (x, z), 0 <= x <= cellsX and 0 <= z <= cellsZ, lies at world
// (originX + x * cellSize, heights[z * (cellsX + 1) + x], originZ + z * cellSize); cell (x, z)
// spans vertices (x, z) to (x + 1, z + 1) and has materials[z * cellsX + x]. Material 0 is a hole;
// any other number is a value of the engine's Material enumeration. Chunk (cx, cz) is the block
// of chunkCells x chunkCells cells starting at cell (cx * chunkCells, cz * chunkCells), cut at the
// grid's edge. While `exists` is false every field holds its cleared value. UI thread only.
struct TerrainData {
    bool exists = false;
    double cellSize = 4.0;
    std::int32_t cellsX = 0;
    std::int32_t cellsZ = 0;
    double originX = 0;
    double originZ = 0;
    double bottomY = -16.0;  // world Y of the flat underside
    std::int32_t chunkCells = 16;
    std::vector<float> heights;
    std::vector<std::uint16_t> materials;

    // The largest cell count along either axis that terrain.json accepts.
    static constexpr std::int32_t kMaxCells = 4096;
    // The most cells along a side of a chunk that Studio bakes, which keeps each chunk's mesh far
    // within what a mesh may hold. terrain.json may name any chunk size above 0; the project cuts
    // such a terrain anew when it opens it (fitTerrainChunks).
    static constexpr std::int32_t kMaxChunkCells = 256;

    // Replaces the grid with flat terrain of `material` at `baseHeight`: counts raised to at least
    // 1 (and lowered to kMaxCells), a cell size above 1 kept (else 1), centred on the world
    // origin, the underside at min(baseHeight - 8, -8). chunkCells is kept. Never fails.
    void create(int cellsX, int cellsZ, double cellSize, double baseHeight, std::uint16_t material);
    // Back to no terrain, releasing both arrays' storage.
    void clear();

    // The bilinear ground height at world (x, z). False without terrain, outside the grid or over
    // a hole; `height` is then untouched.
    bool surfaceAt(double x, double z, double& height) const;
    // The first point where the ray enters the ground within `maxDistance` along the normalised
    // direction; a ray that starts in the ground must leave it first. `hit` is written only when
    // the result is true.
    bool raycast(const brivel::Vec3& origin, const brivel::Vec3& direction, double maxDistance,
                 brivel::Vec3& hit) const;

    // The "terrain/terrain.json" document.
    nlohmann::json toJson() const;
    // Replaces the terrain with a terrain.json document's. On false the terrain is unchanged and
    // `error` begins "terrain.json: ".
    bool fromJson(const nlohmann::json& document, std::string& error);
};

}  // namespace studio
