#pragma once

#include <map>
#include <memory>
#include <string>

#include "render/MeshData.h"

namespace brivel {

struct AssetStore;

// Turns mesh ids into shared, immutable meshes for one game session. Every id is fetched and
// decoded once; a failure is logged once and remembered as null. Main thread only.
class MeshCache {
public:
    // `assets` may be null (every id then fails); it must outlive the cache.
    explicit MeshCache(AssetStore* assets) : assets_(assets) {}

    // The mesh of `meshId` (compared exactly as given), or null when it cannot be loaded.
    std::shared_ptr<const MeshData> get(const std::string& meshId);

private:
    AssetStore* assets_;
    std::map<std::string, std::shared_ptr<const MeshData>> entries_;
};

}  // namespace brivel
