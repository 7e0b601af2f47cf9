#pragma once
// How many package files a project's terrain may take, and the chunk size that keeps its baked
// meshes within them, so that a terrain the studio holds can always be saved.

#include <cstdint>
#include <string>

namespace studio {

struct Project;
struct TerrainData;

// The package files left for the terrain's chunk meshes: the package's file limit less every other
// file a save of the project writes (place.json, project.json, terrain.json, one file per script,
// the project's files outside "terrain/meshes/", and the chunk files that parts other than the
// baker's chunk parts show). 0 when there is no room.
std::uint64_t terrainFileRoom(const Project& project);

// Gives `terrain` a chunk size whose full bake fits `room` files: its own when that is at most
// TerrainData::kMaxChunkCells cells and fits, else the first of 16, 32, 64, 128 and 256 cells that
// fits, with `note` saying why it changed (empty when it did not). False, the terrain unchanged,
// with `error` saying why, when no size fits: such a terrain could never be saved.
bool fitTerrainChunks(TerrainData& terrain, std::uint64_t room, std::string& note, std::string& error);

}  // namespace studio
