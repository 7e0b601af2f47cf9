#include "render/MeshCache.h"

#include <atomic>
#include <utility>

#include "core/Format.h"
#include "core/Log.h"
#include "platform/AssetStore.h"
#include "render/MeshLoader.h"

namespace brivel {

// A mesh being fetched and decoded on a worker; `done` is set last.
struct MeshCache::Fetch {
    std::shared_ptr<const MeshData> mesh;
    std::string error;
    std::atomic<bool> done{false};
};

MeshCache::MeshCache(AssetStore* assets) : assets_(assets) {}

MeshCache::~MeshCache() = default;

std::shared_ptr<const MeshData> MeshCache::get(const std::string& meshId) {
    if (auto it = entries_.find(meshId); it != entries_.end()) return it->second;
    if (auto it = fetches_.find(meshId); it != fetches_.end()) {
        if (!it->second->done.load(std::memory_order_acquire)) return nullptr;
        const std::shared_ptr<Fetch> fetch = it->second;
        return finish(meshId, *fetch);
    }
    if (assets_ && AssetStore::isRemote(meshId)) {
        auto fetch = std::make_shared<Fetch>();
        fetches_.emplace(meshId, fetch);
        assets_->loadInBackground(meshId, [fetch, meshId](bool ok, std::string& bytes, std::string& error) {
            if (ok) {
                auto mesh = std::make_shared<MeshData>();
                if (loadMeshFromMemory(bytes, meshId, *mesh, error)) fetch->mesh = std::move(mesh);
            }
            fetch->error = std::move(error);
            fetch->done.store(true, std::memory_order_release);
        });
        return nullptr;
    }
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

bool MeshCache::pending(const std::string& meshId) const { return fetches_.count(meshId) != 0; }

std::vector<std::string> MeshCache::collectArrived() {
    for (auto it = fetches_.begin(); it != fetches_.end();) {
        const std::shared_ptr<Fetch> fetch = it->second;
        const std::string meshId = it->first;
        ++it;  // finish erases the entry
        if (fetch->done.load(std::memory_order_acquire)) finish(meshId, *fetch);
    }
    return std::exchange(arrived_, {});
}

void MeshCache::forget(const std::string& meshId) {
    entries_.erase(meshId);
    fetches_.erase(meshId);
}

std::shared_ptr<const MeshData> MeshCache::finish(const std::string& meshId, Fetch& fetch) {
    if (!fetch.mesh) Log::write(LogLevel::Warn, "Mesh", format("Failed to load mesh %s: %s", meshId, fetch.error));
    entries_.emplace(meshId, fetch.mesh);
    arrived_.push_back(meshId);
    fetches_.erase(meshId);
    return fetch.mesh;
}

}  // namespace brivel
