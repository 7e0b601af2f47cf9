#include "studio/editing/terrain/TerrainBaker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "studio/editing/terrain/TerrainData.h"
#include "studio/editing/terrain/TerrainMaterials.h"
#include "studio/editing/terrain/TerrainMesh.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr std::string_view kFolderName = "Terrain";
constexpr std::string_view kMeshFolder = "terrain/meshes/";
constexpr std::string_view kPackageScheme = "bvasset://";

const brivel::EnumType* materialEnum() { return brivel::Enums::find("Material"); }

// The Material item's name, or the number in decimal when it is no item.
std::string materialName(std::uint16_t material) {
    const brivel::EnumType* type = materialEnum();
    const brivel::EnumItemInfo* item = type ? type->byValue(material) : nullptr;
    return item ? item->name : std::to_string(material);
}

std::string chunkPrefix(int cx, int cz) { return "Chunk_" + std::to_string(cx) + "_" + std::to_string(cz) + "_"; }

int chunkCount(int cells, int chunkCells) { return static_cast<int>((static_cast<std::int64_t>(cells) + chunkCells - 1) / chunkCells); }

bool isFinite(const brivel::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Gives the part its mesh file and the box the mesh fills, fixed in place.
void setChunkProperties(brivel::Instance& part, const std::string& path, const brivel::Vec3& min,
                        const brivel::Vec3& max, std::uint16_t material) {
    part.setProperty("MeshId", std::string(kPackageScheme) + path);
    part.setProperty("Size", max - min);
    part.setProperty("CFrame", brivel::CFrame::fromPosition((min + max) * 0.5));
    part.setProperty("Anchored", true);
    part.setProperty("Locked", true);
    // A number that is no Material item keeps the default: the place loader refuses such a value,
    // and the saved place would no longer open.
    const brivel::EnumType* type = materialEnum();
    if (type && type->byValue(material)) part.setProperty("Material", brivel::EnumValue{type, material});
    part.setProperty("Color", terrainMaterialColor(material));
}

// Re-bakes one chunk inside the grid: its parts and files of every material it holds.
void bakeChunk(const TerrainData& terrain, brivel::Instance& folder, PackageFiles& files, int cx, int cz,
               bool folderFresh, std::uint64_t& revision) {
    const std::string prefix = chunkPrefix(cx, cz);
    std::map<std::string, std::shared_ptr<brivel::Instance>, std::less<>> existing;
    if (!folderFresh) {
        for (const std::shared_ptr<brivel::Instance>& child : folder.children()) {
            if (startsWith(child->Name, prefix) && dynamic_cast<brivel::MeshPart*>(child.get()))
                existing.try_emplace(child->Name, child);
        }
    }

    std::vector<std::uint16_t> present;
    const int cc = terrain.chunkCells;
    const int x0 = cx * cc;
    const int z0 = cz * cc;
    const int x1 = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(x0) + cc, terrain.cellsX));
    const int z1 = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(z0) + cc, terrain.cellsZ));
    for (int z = z0; z < z1; ++z) {
        const std::uint16_t* row = terrain.materials.data() + static_cast<std::size_t>(z) * terrain.cellsX;
        for (int x = x0; x < x1; ++x) {
            if (row[x] != 0 && (present.empty() || present.back() != row[x])) present.push_back(row[x]);
        }
    }
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());

    std::unordered_set<std::string> kept;
    std::string text;
    for (const std::uint16_t material : present) {
        brivel::Vec3 min;
        brivel::Vec3 max;
        if (!buildTerrainChunkObj(terrain, cx, cz, material, text, min, max)) continue;
        // Only grids far beyond any sensible size get here; a part cannot stand at infinity.
        if (!isFinite(min) || !isFinite(max) || !isFinite(max - min) || !isFinite((min + max) * 0.5)) continue;
        std::string name = prefix + materialName(material);
        const std::string path = std::string(kMeshFolder) + "c" + std::to_string(cx) + "_" + std::to_string(cz) + "_" +
                                 std::to_string(material) + "_r" + std::to_string(++revision) + ".obj";
        files.insert_or_assign(path, std::move(text));
        text = std::string();
        std::shared_ptr<brivel::Instance> part;
        if (const auto found = existing.find(name); found != existing.end()) part = found->second;
        if (!part) {
            part = brivel::ClassRegistry::create("MeshPart");
            if (!part) continue;
            part->setName(name);
        }
        setChunkProperties(*part, path, min, max, material);
        if (!part->parentRaw()) part->setParent(folder.shared_from_this());
        kept.insert(std::move(name));
    }
    for (const auto& [name, part] : existing) {
        if (!kept.contains(name)) part->destroy();
    }
}

}  // namespace

std::shared_ptr<brivel::Instance> TerrainBaker::folder(brivel::DataModel& model, bool create) {
    const std::shared_ptr<brivel::Instance> workspace = model.findService("Workspace");
    if (!workspace) return {};
    // Another child that happens to be named "Terrain" does not hide the folder, or every bake
    // would add a new one beside it.
    for (const std::shared_ptr<brivel::Instance>& child : workspace->children()) {
        if (child->Name == kFolderName && child->className() == "Folder") return child;
    }
    if (!create) return {};
    std::shared_ptr<brivel::Instance> made = brivel::ClassRegistry::create("Folder");
    if (!made) return {};
    made->setName(std::string(kFolderName));
    made->setParent(workspace);
    return made;
}

void TerrainBaker::bake(const TerrainData& terrain, brivel::DataModel& model, PackageFiles& files,
                        const std::set<std::pair<int, int>>& chunks, bool all, std::uint64_t& revision) {
    const bool usable = terrain.exists && terrain.cellsX > 0 && terrain.cellsZ > 0 && terrain.chunkCells > 0 &&
                        terrain.heights.size() == static_cast<std::size_t>(terrain.cellsX + 1) * (terrain.cellsZ + 1) &&
                        terrain.materials.size() == static_cast<std::size_t>(terrain.cellsX) * terrain.cellsZ;
    if (!terrain.exists) {
        removeAll(model, files);
        return;
    }
    const std::shared_ptr<brivel::Instance> terrainFolder = folder(model, true);
    if (!terrainFolder || !usable) return;
    const int chunksX = chunkCount(terrain.cellsX, terrain.chunkCells);
    const int chunksZ = chunkCount(terrain.cellsZ, terrain.chunkCells);

    std::set<std::pair<int, int>> work;
    if (all) {
        terrainFolder->clearAllChildren();
        for (int cx = 0; cx < chunksX; ++cx) {
            for (int cz = 0; cz < chunksZ; ++cz) work.emplace(cx, cz);
        }
    } else {
        work = chunks;
    }
    for (const auto& [cx, cz] : work) {
        if (cx < 0 || cz < 0 || cx >= chunksX || cz >= chunksZ) continue;
        // After a full clear the folder holds only parts of chunks baked before this one.
        bakeChunk(terrain, *terrainFolder, files, cx, cz, all, revision);
    }
}

std::uint64_t TerrainBaker::chunkFileCount(const TerrainData& terrain, std::int32_t chunkCells, std::uint64_t limit) {
    if (!terrain.exists || chunkCells < 1 || terrain.cellsX < 1 || terrain.cellsZ < 1 ||
        terrain.materials.size() != static_cast<std::size_t>(terrain.cellsX) * terrain.cellsZ)
        return 0;
    const int chunksX = chunkCount(terrain.cellsX, chunkCells);
    const int chunksZ = chunkCount(terrain.cellsZ, chunkCells);
    std::uint64_t count = 0;
    std::vector<std::uint16_t> present;
    for (int cz = 0; cz < chunksZ; ++cz) {
        const int z0 = cz * chunkCells;
        const int z1 = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(z0) + chunkCells, terrain.cellsZ));
        for (int cx = 0; cx < chunksX; ++cx) {
            const int x0 = cx * chunkCells;
            const int x1 =
                static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(x0) + chunkCells, terrain.cellsX));
            present.clear();
            for (int z = z0; z < z1; ++z) {
                const std::uint16_t* row = terrain.materials.data() + static_cast<std::size_t>(z) * terrain.cellsX;
                for (int x = x0; x < x1; ++x) {
                    if (row[x] != 0 && (present.empty() || present.back() != row[x])) present.push_back(row[x]);
                }
            }
            std::sort(present.begin(), present.end());
            count += static_cast<std::uint64_t>(std::unique(present.begin(), present.end()) - present.begin());
            if (count > limit) return limit + 1;
        }
    }
    return count;
}

void TerrainBaker::removeAll(brivel::DataModel& model, PackageFiles& files) {
    if (const std::shared_ptr<brivel::Instance> terrainFolder = folder(model, false)) terrainFolder->destroy();
    pruneFiles(model, files);
}

namespace {

// The chunk files every MeshPart of the data model shows. Views into the parts' ids, which must
// stay alive and unchanged while the set is used.
std::unordered_set<std::string_view> shownMeshFiles(brivel::DataModel& model) {
    // Every instance of the data model counts: a chunk part copied into storage still shows its
    // file.
    std::unordered_set<std::string_view> referenced;
    std::vector<brivel::Instance*> subtree;
    model.collectSubtree(subtree);
    for (brivel::Instance* instance : subtree) {
        const std::string_view path = TerrainBaker::chunkFileOf(*instance);
        if (!path.empty()) referenced.insert(path);
    }
    return referenced;
}

// Removes the files under "terrain/meshes/" that `eligible` accepts and no MeshPart shows; the
// data model is walked only once an eligible file is found. Returns the paths removed.
template <class Eligible>
std::vector<std::string> pruneUnshown(brivel::DataModel& model, PackageFiles& files, const Eligible& eligible) {
    std::vector<std::string> removed;
    std::unordered_set<std::string_view> referenced;
    bool collected = false;
    for (auto it = files.lower_bound(std::string(kMeshFolder)); it != files.end() && startsWith(it->first, kMeshFolder);) {
        if (!eligible(it->first)) {
            ++it;
            continue;
        }
        if (!collected) {
            referenced = shownMeshFiles(model);
            collected = true;
        }
        if (referenced.contains(it->first)) {
            ++it;
        } else {
            removed.push_back(it->first);
            it = files.erase(it);
        }
    }
    return removed;
}

}  // namespace

std::string_view TerrainBaker::chunkFileOf(const brivel::Instance& instance) {
    const auto* part = dynamic_cast<const brivel::MeshPart*>(&instance);
    if (!part) return {};
    std::string_view path = part->MeshId;
    if (startsWith(path, kPackageScheme)) path.remove_prefix(kPackageScheme.size());
    return startsWith(path, kMeshFolder) ? path : std::string_view();
}

std::uint64_t TerrainBaker::bakeRevision(std::string_view path) {
    const std::size_t marker = path.rfind("_r");
    if (marker == std::string_view::npos) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = marker + 2; i < path.size() && path[i] >= '0' && path[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(path[i] - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::numeric_limits<std::uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

void TerrainBaker::pruneFiles(brivel::DataModel& model, PackageFiles& files) {
    pruneUnshown(model, files, [](std::string_view) { return true; });
}

void TerrainBaker::pruneFiles(brivel::DataModel& model, PackageFiles& files,
                              const std::set<std::string, std::less<>>& kept) {
    pruneUnshown(model, files, [&kept](std::string_view path) { return !kept.contains(path); });
}

std::set<std::string, std::less<>> TerrainBaker::unshownFiles(brivel::DataModel& model, const PackageFiles& files) {
    std::set<std::string, std::less<>> unshown;
    const auto end = files.end();
    auto first = files.lower_bound(std::string(kMeshFolder));
    if (first == end || !startsWith(first->first, kMeshFolder)) return unshown;
    const std::unordered_set<std::string_view> referenced = shownMeshFiles(model);
    for (auto it = first; it != end && startsWith(it->first, kMeshFolder); ++it) {
        if (!referenced.contains(it->first)) unshown.insert(it->first);
    }
    return unshown;
}

std::vector<std::string> TerrainBaker::pruneFilesAfter(brivel::DataModel& model, PackageFiles& files,
                                                       std::uint64_t revision) {
    return pruneUnshown(model, files, [revision](std::string_view path) { return bakeRevision(path) > revision; });
}

}  // namespace studio
