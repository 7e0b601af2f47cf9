#include "studio/projects/TerrainRoom.h"

#include <array>
#include <set>
#include <string_view>
#include <vector>

#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/editing/terrain/TerrainData.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/Project.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr std::string_view kChunkFolder = "terrain/meshes/";
// Studio's own chunk size first, then coarser cuts, each a quarter of the chunks of the one before.
constexpr std::array<std::int32_t, 5> kCuts = {16, 32, 64, 128, 256};

}  // namespace

std::uint64_t terrainFileRoom(const Project& project) {
    // place.json, project.json and terrain/terrain.json.
    std::uint64_t taken = 3;
    std::set<std::string_view> shownChunks;
    if (project.dataModel) {
        const std::shared_ptr<brivel::Instance> folder = TerrainBaker::folder(*project.dataModel, false);
        const ChunkPartIds owners(project.ids);
        std::vector<brivel::Instance*> subtree;
        project.dataModel->collectSubtree(subtree);
        for (brivel::Instance* instance : subtree) {
            if (dynamic_cast<const brivel::LuaSourceContainer*>(instance)) ++taken;
            const std::string_view path = TerrainBaker::chunkFileOf(*instance);
            // The chunk parts are baked again; any other part keeps the file it shows.
            if (path.empty() || (folder && TerrainBaker::isChunkPart(*instance, *folder, owners))) continue;
            if (project.files->contains(std::string(path))) shownChunks.insert(path);
        }
    }
    taken += shownChunks.size();
    for (const auto& [path, bytes] : *project.files) {
        if (!startsWith(path, kChunkFolder)) ++taken;
    }
    return taken >= Bvpk::kMaxFiles ? 0 : Bvpk::kMaxFiles - taken;
}

bool fitTerrainChunks(TerrainData& terrain, std::uint64_t room, std::string& note, std::string& error) {
    note.clear();
    if (!terrain.exists) return true;
    const std::int32_t own = terrain.chunkCells;
    const bool ownCut = own >= 1 && own <= TerrainData::kMaxChunkCells;
    if (ownCut && TerrainBaker::chunkFileCount(terrain, own, room) <= room) return true;
    for (const std::int32_t cut : kCuts) {
        if (cut == own || TerrainBaker::chunkFileCount(terrain, cut, room) > room) continue;
        terrain.chunkCells = cut;
        note = "Terrain chunks were cut anew, " + std::to_string(cut) + " cells a side instead of " +
               std::to_string(own) + ": ";
        note += ownCut ? "chunks of " + std::to_string(own) + " cells need more package files than the " +
                             std::to_string(room) + " left"
                       : "a chunk has at most " + std::to_string(TerrainData::kMaxChunkCells) + " cells a side";
        return true;
    }
    error = "a terrain of " + std::to_string(terrain.cellsX) + " x " + std::to_string(terrain.cellsZ) +
            " cells with these materials needs more package files than the " + std::to_string(room) +
            " left at every chunk size, so it could never be saved";
    return false;
}

}  // namespace studio
