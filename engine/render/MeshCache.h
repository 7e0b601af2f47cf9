#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/MeshData.h"

namespace brivel {

struct AssetStore;

// Turns mesh ids into shared, immutable meshes for one game session. Every id is fetched and
// decoded once; a failure is logged once and remembered as null. A platform asset id (one that
// comes from the web) is fetched and decoded on the asset store's workers, never on the calling
// thread: until it arrives it reads as null and `pending`. Main thread only.
class MeshCache {
public:
    // `assets` may be null (every id then fails); it must outlive the cache.
    explicit MeshCache(AssetStore* assets);
    ~MeshCache();
    MeshCache(const MeshCache&) = delete;
    MeshCache& operator=(const MeshCache&) = delete;

    // The mesh of `meshId` (compared exactly as given), or null when it cannot be loaded or is
    // still on its way from the web.
    std::shared_ptr<const MeshData> get(const std::string& meshId);
    // Whether `meshId` is being fetched (get answers null for it until it arrives).
    bool pending(const std::string& meshId) const;
    // Takes in the fetches that have finished and returns the ids that arrived or failed since
    // the last call, so that users of a mesh read as missing can ask again.
    std::vector<std::string> collectArrived();
    // Drops what is kept for `meshId` (a fetch on its way is dropped when it arrives), so the id
    // is loaded anew if asked for again.
    void forget(const std::string& meshId);
    // The ids kept, loaded or failed.
    std::size_t size() const { return entries_.size(); }

private:
    struct Fetch;
    // Stores a finished fetch's result (logging a failure) and forgets the fetch.
    std::shared_ptr<const MeshData> finish(const std::string& meshId, Fetch& fetch);

    AssetStore* assets_;
    std::map<std::string, std::shared_ptr<const MeshData>> entries_;
    std::map<std::string, std::shared_ptr<Fetch>> fetches_;
    std::vector<std::string> arrived_;
};

}  // namespace brivel
