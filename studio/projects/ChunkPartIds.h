#pragma once
// The terrain baker's chunk parts as the project tells them: each holds, in the project's ids, the
// id its name gives. place.json keeps every instance's id, so this outlives undo, save and reopen;
// a copy, a paste or a part the user names like a chunk part gets an id of its own and stays the
// user's.

#include <memory>
#include <string>
#include <string_view>

#include "studio/editing/terrain/TerrainBaker.h"

namespace studio {

class IdRegistry;

class ChunkPartIds final : public ChunkOwnership {
public:
    explicit ChunkPartIds(IdRegistry& ids) : ids_(ids), claimed_(&ids) {}
    // Tells the parts apart only; claim leaves the ids as they are.
    explicit ChunkPartIds(const IdRegistry& ids) : ids_(ids) {}

    bool owns(const brivel::Instance& part) const override;
    // The id goes to the part even when another instance holds it (a chunk part the user renamed
    // or moved out of the folder): that one gets a fresh id.
    void claim(const std::shared_ptr<brivel::Instance>& part) const override;

    // The id of the baker's part of that name: 16 hexadecimal digits of a hash of the name.
    static std::string idFor(std::string_view name);

    // For a place saved before chunk parts had these ids: when no part in the terrain folder is
    // the baker's, the first part of chunk part form of each name becomes its. Call while the
    // project has terrain; without terrain the folder holds only the user's.
    static void adopt(brivel::DataModel& model, IdRegistry& ids);

private:
    const IdRegistry& ids_;
    IdRegistry* claimed_ = nullptr;
};

}  // namespace studio
