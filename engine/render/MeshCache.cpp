#include "render/MeshCache.h"

#include "core/Format.h"
#include "core/Log.h"
#include "platform/AssetStore.h"
#include "render/MeshLoader.h"

namespace brivel {

std::shared_ptr<const MeshData> MeshCache::get(const std::string& meshId) {
    if (auto it = entries_.find(meshId); it != entries_.end()) return it->second;
    std::shared_ptr<const MeshData> result;
    std::string error;
    if (assets_) {
        std::string bytes;
        if (assets_->load(meshId, bytes, error)) {
            auto mesh = std::make_shared<MeshData>();
            if (loadMeshFromMemory(bytes, meshId, *mesh, error)) result = std::move(mesh);
        }
    }
    if (!result) Log::write(LogLevel::Warn, "Mesh", format("Failed to load mesh %s: %s", meshId, error));
    entries_.emplace(meshId, result);
    return result;
}

}  // namespace brivel
