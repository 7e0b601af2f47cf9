#pragma once
// Keeps the scene's terrain meshes in step with the terrain grid: one anchored, locked MeshPart per
// chunk and material in the Workspace folder "Terrain", each showing an OBJ package file under
// "terrain/meshes/".

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "studio/shell/base/PackageFiles.h"

namespace brivel {
class DataModel;
class Instance;
}  // namespace brivel

namespace studio {

struct TerrainData;

// Tells the baker's own chunk parts from the user's: a copy, a paste or a part the user names like
// a chunk part looks the same but is never the baker's to rewrite or destroy. The project answers
// from its instance ids (ChunkPartIds).
class ChunkOwnership {
public:
    virtual ~ChunkOwnership() = default;
    // True when the part is the baker's part of its name.
    virtual bool owns(const brivel::Instance& part) const = 0;
    // Makes a part the baker has just made and named its part of that name.
    virtual void claim(const std::shared_ptr<brivel::Instance>& part) const = 0;
};

// Stateless baking operations; UI thread only. None reports errors: a chunk and material that
// yields no mesh simply leaves no part and no file. None raises a project counter other than the
// terrain revision given to bake, or marks the project changed.
class TerrainBaker {
public:
    TerrainBaker() = delete;

    // The package folder of the chunk files.
    static constexpr std::string_view kChunkFolder = "terrain/meshes/";

    // The Workspace's first direct child named "Terrain" whose class is exactly Folder. When there
    // is none and `create` is true, a new Folder of that name is parented to the Workspace; else
    // empty. Empty without a Workspace.
    static std::shared_ptr<brivel::Instance> folder(brivel::DataModel& model, bool create);

    // Re-bakes the chunks (cx, cz) of `chunks`, or every chunk of the grid when `all` is true.
    // Each chunk and material present gets the file
    // "terrain/meshes/c<cx>_<cz>_<material>_r<revision>.obj", `revision` raised by one for each file
    // written, and the chunk part "Chunk_<cx>_<cz>_<material name>" (kept when it exists, else made
    // and claimed); chunk parts of materials gone from a chunk are destroyed, and with `all` so are
    // those of chunks outside the grid. Chunks outside the grid are skipped and parts of chunks not
    // baked are not touched. Only chunk parts (isChunkPart) are ever replaced: everything else in
    // the folder stays, same-named parts of the user's included, and what sits inside a destroyed
    // chunk part moves up into the folder. Without terrain, does removeAll.
    static void bake(const TerrainData& terrain, brivel::DataModel& model, const ChunkOwnership& owners,
                     PackageFiles& files, const std::set<std::pair<int, int>>& chunks, bool all,
                     std::uint64_t& revision);

    // The files a bake of every chunk writes when the grid is cut into chunks of `chunkCells`
    // cells: one per chunk and material present. The count stops once it passes `limit`, and is
    // then limit + 1. 0 without terrain or for a chunk size below 1.
    static std::uint64_t chunkFileCount(const TerrainData& terrain, std::int32_t chunkCells, std::uint64_t limit);

    // The chunk file (under "terrain/meshes/") a MeshPart shows, from its MeshId with or without
    // "bvasset://"; empty for any other instance or file. A view into the part's MeshId.
    static std::string_view chunkFileOf(const brivel::Instance& instance);

    // The bake revision of a chunk file's path: the leading digits after its last "_r" (the most
    // an unsigned 64-bit number holds when they say more), 0 when there are none.
    static std::uint64_t bakeRevision(std::string_view path);

    // True for a part shaped like the baker's: a MeshPart directly in the terrain folder whose
    // name begins with "Chunk_" and whose MeshId names a file under "terrain/meshes/".
    static bool hasChunkPartForm(const brivel::Instance& instance, const brivel::Instance& terrainFolder);

    // True for a part the baker made and replaces: one of chunk part form that `owners` says is
    // the baker's. Anything else there, a copy of a chunk part too, was put there by the user.
    static bool isChunkPart(const brivel::Instance& instance, const brivel::Instance& terrainFolder,
                            const ChunkOwnership& owners);

    // Destroys the chunk parts (what sits inside them moves up into the folder), then the folder
    // when nothing else is left in it.
    static void removeChunkParts(brivel::DataModel& model, const ChunkOwnership& owners);

    // removeChunkParts, then prunes the chunk files.
    static void removeAll(brivel::DataModel& model, const ChunkOwnership& owners, PackageFiles& files);

    // Removes every file under "terrain/meshes/" that no MeshPart anywhere in the data model shows
    // (MeshId, with or without "bvasset://"). Every other file stays.
    static void pruneFiles(brivel::DataModel& model, PackageFiles& files);
    // The same, keeping also the files whose paths `kept` holds.
    static void pruneFiles(brivel::DataModel& model, PackageFiles& files, const std::set<std::string, std::less<>>& kept);

    // The files under "terrain/meshes/" that no MeshPart anywhere in the data model shows: what
    // pruneFiles would remove.
    static std::set<std::string, std::less<>> unshownFiles(brivel::DataModel& model, const PackageFiles& files);

    // The same for the chunk files baked after `revision` only (their bakeRevision is above it):
    // what a running stroke's earlier bakes left behind, while the files an undo step may show
    // stay. Returns the paths removed, in byte order.
    static std::vector<std::string> pruneFilesAfter(brivel::DataModel& model, PackageFiles& files,
                                                    std::uint64_t revision);
};

}  // namespace studio
