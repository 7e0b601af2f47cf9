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
constexpr std::string_view kMeshFolder = TerrainBaker::kChunkFolder;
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

// Reads the chunk a part name of the form "Chunk_<cx>_<cz>_<material>" names, digits as the baker
// writes them; false for any other name.
bool chunkOfName(std::string_view name, std::pair<int, int>& chunk) {
    constexpr std::string_view kPrefix = "Chunk_";
    if (!startsWith(name, kPrefix)) return false;
    std::size_t at = kPrefix.size();
    int values[2] = {0, 0};
    for (int& value : values) {
        const std::size_t first = at;
        std::int64_t number = 0;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - first < 10) {
            number = number * 10 + (name[at] - '0');
            ++at;
        }
        if (at == first || at >= name.size() || name[at] != '_' || number > std::numeric_limits<int>::max()) return false;
        if (name[first] == '0' && at - first > 1) return false;  // the baker writes no leading zeros
        value = static_cast<int>(number);
        ++at;
    }
    chunk = {values[0], values[1]};
    return true;
}

// The chunk parts of the folder, in child order: by the chunk their name gives (with `only`, for
// those chunks alone, and none whose name gives no chunk), and those whose name gives none.
struct FolderParts {
    std::map<std::pair<int, int>, std::vector<std::shared_ptr<brivel::Instance>>> byChunk;
    std::vector<std::shared_ptr<brivel::Instance>> unplaced;
};

FolderParts chunkPartsOf(const brivel::Instance& folder, const ChunkOwnership& owners,
                         const std::set<std::pair<int, int>>* only) {
    FolderParts parts;
    for (const std::shared_ptr<brivel::Instance>& child : folder.children()) {
        if (!TerrainBaker::hasChunkPartForm(*child, folder)) continue;
        std::pair<int, int> chunk;
        const bool placed = chunkOfName(child->Name, chunk);
        // Ownership is asked last: the parts of chunks not baked need no answer.
        if ((only && (!placed || !only->contains(chunk))) || !owners.owns(*child)) continue;
        if (placed) {
            parts.byChunk[chunk].push_back(child);
        } else {
            parts.unplaced.push_back(child);
        }
    }
    return parts;
}

// Destroys a chunk part that no bake keeps. What the user put inside it moves up into the folder
// instead of going with it.
void retire(const std::shared_ptr<brivel::Instance>& part, const std::shared_ptr<brivel::Instance>& folder) {
    const auto kids = part->children();
    const std::vector<std::shared_ptr<brivel::Instance>> moved(kids.begin(), kids.end());
    for (const std::shared_ptr<brivel::Instance>& child : moved) child->setParent(folder);
    part->destroy();
}

void retireAll(const FolderParts& parts, const std::shared_ptr<brivel::Instance>& folder) {
    for (const auto& [chunk, left] : parts.byChunk) {
        for (const std::shared_ptr<brivel::Instance>& part : left) retire(part, folder);
    }
    for (const std::shared_ptr<brivel::Instance>& part : parts.unplaced) retire(part, folder);
}

// Re-bakes one chunk inside the grid from `parts`, its chunk parts: each is kept and rewritten
// while its material is in the chunk, else retired. A material without one gets a new part.
void bakeChunk(const TerrainData& terrain, const std::shared_ptr<brivel::Instance>& folder,
               const ChunkOwnership& owners, PackageFiles& files, int cx, int cz,
               const std::vector<std::shared_ptr<brivel::Instance>>& parts, std::uint64_t& revision) {
    const std::string prefix = chunkPrefix(cx, cz);
    // The owners give a name one part at most; should they give it two, the later one goes.
    std::map<std::string, std::shared_ptr<brivel::Instance>, std::less<>> existing;
    for (const std::shared_ptr<brivel::Instance>& part : parts) {
        if (!existing.try_emplace(part->Name, part).second) retire(part, folder);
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
            owners.claim(part);
        }
        setChunkProperties(*part, path, min, max, material);
        if (!part->parentRaw()) part->setParent(folder);
        kept.insert(std::move(name));
    }
    for (const auto& [name, part] : existing) {
        if (!kept.contains(name)) retire(part, folder);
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

void TerrainBaker::bake(const TerrainData& terrain, brivel::DataModel& model, const ChunkOwnership& owners,
                        PackageFiles& files, const std::set<std::pair<int, int>>& chunks, bool all,
                        std::uint64_t& revision) {
    const bool usable = terrain.exists && terrain.cellsX > 0 && terrain.cellsZ > 0 && terrain.chunkCells > 0 &&
                        terrain.heights.size() == static_cast<std::size_t>(terrain.cellsX + 1) * (terrain.cellsZ + 1) &&
                        terrain.materials.size() == static_cast<std::size_t>(terrain.cellsX) * terrain.cellsZ;
    if (!terrain.exists) {
        removeAll(model, owners, files);
        return;
    }
    const std::shared_ptr<brivel::Instance> terrainFolder = folder(model, true);
    if (!terrainFolder || !usable) return;
    const int chunksX = chunkCount(terrain.cellsX, terrain.chunkCells);
    const int chunksZ = chunkCount(terrain.cellsZ, terrain.chunkCells);

    std::set<std::pair<int, int>> work;
    if (all) {
        for (int cx = 0; cx < chunksX; ++cx) {
            for (int cz = 0; cz < chunksZ; ++cz) work.emplace(cx, cz);
        }
    } else {
        work = chunks;
    }
    // Only the baker's own parts are replaced; whatever else the folder holds stays as it is.
    FolderParts parts = chunkPartsOf(*terrainFolder, owners, all ? nullptr : &work);
    static const std::vector<std::shared_ptr<brivel::Instance>> kNone;
    for (const auto& chunk : work) {
        const auto [cx, cz] = chunk;
        if (cx < 0 || cz < 0 || cx >= chunksX || cz >= chunksZ) continue;
        const auto found = parts.byChunk.find(chunk);
        bakeChunk(terrain, terrainFolder, owners, files, cx, cz, found == parts.byChunk.end() ? kNone : found->second,
                  revision);
        if (found != parts.byChunk.end()) parts.byChunk.erase(found);
    }
    if (!all) return;
    // The grid has no chunk for what is left: parts of a larger grid, or names the baker never gave.
    retireAll(parts, terrainFolder);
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

void TerrainBaker::removeChunkParts(brivel::DataModel& model, const ChunkOwnership& owners) {
    const std::shared_ptr<brivel::Instance> terrainFolder = folder(model, false);
    if (!terrainFolder) return;
    const FolderParts parts = chunkPartsOf(*terrainFolder, owners, nullptr);
    retireAll(parts, terrainFolder);
    if (terrainFolder->children().empty()) terrainFolder->destroy();
}

void TerrainBaker::removeAll(brivel::DataModel& model, const ChunkOwnership& owners, PackageFiles& files) {
    removeChunkParts(model, owners);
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

bool TerrainBaker::hasChunkPartForm(const brivel::Instance& instance, const brivel::Instance& terrainFolder) {
    return instance.parentRaw() == &terrainFolder && startsWith(instance.Name, "Chunk_") &&
           !chunkFileOf(instance).empty();
}

bool TerrainBaker::isChunkPart(const brivel::Instance& instance, const brivel::Instance& terrainFolder,
                               const ChunkOwnership& owners) {
    return hasChunkPartForm(instance, terrainFolder) && owners.owns(instance);
}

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
