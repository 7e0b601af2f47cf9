#include "studio/projects/IdRegistry.h"

#include "core/Instance.h"
#include "studio/shell/base/Guid.h"

namespace studio {

namespace {

constexpr std::size_t kIdLength = 16;

}  // namespace

bool IdRegistry::holds(const brivel::Instance* instance, const std::string& id) const {
    const auto it = byId_.find(id);
    if (it == byId_.end()) return false;
    const std::shared_ptr<brivel::Instance> holder = it->second.lock();
    return holder && holder.get() == instance;
}

const std::string& IdRegistry::ensureId(const brivel::Instance* instance) {
    if (const auto it = byInstance_.find(instance); it != byInstance_.end()) {
        if (holds(instance, it->second)) return it->second;
        // A stale pairing: the id went to another instance, or the address to a new instance.
        byInstance_.erase(it);
    }
    std::string id;
    for (;;) {
        id = newGuid().substr(0, kIdLength);
        const auto taken = byId_.find(id);
        if (taken == byId_.end() || taken->second.expired()) break;
    }
    // Throws std::bad_weak_ptr, changing nothing, for an instance no shared pointer owns.
    std::weak_ptr<brivel::Instance> weak = std::const_pointer_cast<brivel::Instance>(instance->shared_from_this());
    byId_[id] = std::move(weak);
    return byInstance_.emplace(instance, std::move(id)).first->second;
}

void IdRegistry::assign(const std::shared_ptr<brivel::Instance>& instance, const std::string& id) {
    if (!instance || id.empty()) return;
    if (const auto it = byId_.find(id); it != byId_.end()) {
        const std::shared_ptr<brivel::Instance> holder = it->second.lock();
        if (holder && holder != instance) return;
    }
    if (const auto it = byInstance_.find(instance.get()); it != byInstance_.end()) {
        // Only the old id's own pairing goes: another instance may hold it by now.
        if (it->second != id && holds(instance.get(), it->second)) byId_.erase(it->second);
        it->second = id;
    } else {
        byInstance_.emplace(instance.get(), id);
    }
    byId_[id] = instance;
}

std::string IdRegistry::find(const brivel::Instance* instance) const {
    const auto it = byInstance_.find(instance);
    if (it == byInstance_.end() || !holds(instance, it->second)) return {};
    return it->second;
}

std::shared_ptr<brivel::Instance> IdRegistry::resolve(const std::string& id) const {
    const auto it = byId_.find(id);
    if (it == byId_.end()) return nullptr;
    std::shared_ptr<brivel::Instance> instance = it->second.lock();
    if (!instance || instance->isDestroyed()) return nullptr;
    return instance;
}

void IdRegistry::clear() {
    byInstance_.clear();
    byId_.clear();
}

void IdRegistry::prune() {
    std::erase_if(byId_, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(byInstance_, [this](const auto& entry) { return !holds(entry.first, entry.second); });
}

}  // namespace studio
