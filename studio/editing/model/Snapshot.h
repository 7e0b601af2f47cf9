#pragma once
// One state of the editor's undo history: the whole scene as text.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace studio {

// The scene at one moment, enough to rebuild it: the data model as place JSON with script
// sources inline, the terrain, and the selection by stable id.
struct Snapshot {
    std::string name;                      // the change name shown to the user, e.g. "Insert Part"
    std::string placeJson;                 // empty when writing the place failed
    std::string terrainJson;               // compact terrain.json; empty without terrain
    std::vector<std::string> selectedIds;  // stable ids of the selected instances, in order
    // The chunk files (under "terrain/meshes/") that parts of this state show and that its restore
    // does not bake again: those of parts other than the chunk parts. Sorted, each once.
    std::vector<std::string> meshFiles;
    std::uint64_t step = 0;                // the id beginChange gave the step; 0 for other captures
};

// The most steps the undo history keeps.
inline constexpr std::size_t kMaxUndoSteps = 200;
// The most bytes of snapshot text (place and terrain) the undo history keeps: 512 MiB.
inline constexpr std::uint64_t kMaxUndoBytes = 536870912;

// The bytes of snapshot text a history counts for one step (names and ids are not counted).
std::uint64_t snapshotBytes(const Snapshot& snapshot);

// Drops the oldest steps (the front) while more than `maxSteps` remain, or while the text of
// all steps exceeds `maxBytes` and more than one remains: the newest step is never dropped for
// its size.
void trimHistory(std::deque<Snapshot>& history, std::size_t maxSteps, std::uint64_t maxBytes);

}  // namespace studio
