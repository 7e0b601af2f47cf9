#include "studio/projects/ChunkPartIds.h"

#include <cstdint>
#include <functional>
#include <set>

#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/projects/IdRegistry.h"

namespace studio {

bool ChunkPartIds::owns(const brivel::Instance& part) const {
    const std::string id = ids_.find(&part);
    return !id.empty() && id == idFor(part.Name);
}

void ChunkPartIds::claim(const std::shared_ptr<brivel::Instance>& part) const {
    if (part && claimed_) claimed_->take(part, idFor(part->Name));
}

std::string ChunkPartIds::idFor(std::string_view name) {
    // 64-bit FNV-1a over a fixed lead and the name.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto add = [&hash](std::string_view text) {
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ULL;
        }
    };
    add("terrain chunk part");
    add(std::string_view("\0", 1));
    add(name);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id(IdRegistry::kIdLength, '0');
    for (std::size_t i = 0; i < id.size(); ++i) id[id.size() - 1 - i] = kDigits[(hash >> (4 * i)) & 15];
    return id;
}

void ChunkPartIds::adopt(brivel::DataModel& model, IdRegistry& ids) {
    const std::shared_ptr<brivel::Instance> folder = TerrainBaker::folder(model, false);
    if (!folder) return;
    const ChunkPartIds owners(ids);
    const auto children = folder->children();
    for (const std::shared_ptr<brivel::Instance>& child : children) {
        if (TerrainBaker::isChunkPart(*child, *folder, owners)) return;
    }
    // Such a place's bakes kept the first part of each name.
    std::set<std::string, std::less<>> named;
    for (const std::shared_ptr<brivel::Instance>& child : children) {
        if (TerrainBaker::hasChunkPartForm(*child, *folder) && named.insert(child->Name).second) owners.claim(child);
    }
}

}  // namespace studio
