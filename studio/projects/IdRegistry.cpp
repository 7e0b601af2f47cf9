#include "studio/projects/IdRegistry.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/Instance.h"
#include "studio/shell/base/Guid.h"

namespace studio {

namespace {

constexpr std::size_t kIdLength = IdRegistry::kIdLength;

// A fresh id: 16 hexadecimal digits of 8 random bytes. The bytes come from a buffer refilled 512 at
// a time, so a save that gives ids to many instances makes one system call per 64 ids, not one
// each. Without a random source, the first half of a new GUID stands in.
std::string randomId() {
    constexpr std::size_t kBytes = kIdLength / 2;
    thread_local std::array<std::uint8_t, 512> buffer;
    thread_local std::size_t used = buffer.size();
    if (buffer.size() - used < kBytes) {
        if (::getrandom(buffer.data(), buffer.size(), 0) != static_cast<ssize_t>(buffer.size())) {
            std::string id = newGuid();
            id.resize(kIdLength);
            return id;
        }
        used = 0;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id(kIdLength, '0');
    for (std::size_t i = 0; i < kBytes; ++i) {
        id[2 * i] = kDigits[buffer[used + i] >> 4];
        id[2 * i + 1] = kDigits[buffer[used + i] & 15];
    }
    used += kBytes;
    return id;
}

bool sameLiveInstance(const std::weak_ptr<brivel::Instance>& weak, const brivel::Instance* instance) {
    const std::shared_ptr<brivel::Instance> held = weak.lock();
    return held && held.get() == instance;
}

}  // namespace

bool IdRegistry::isWellFormed(std::string_view id) {
    return id.size() == kIdLength &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IdRegistry::holds(const brivel::Instance* instance, const std::string& id) const {
    const auto it = byId_.find(id);
    return it != byId_.end() && sameLiveInstance(it->second, instance);
}

// Every change keeps this true: a live instance's entry names an id that byId_ gives back to the
// same instance. So checking the entry's own weak pointer is enough.
const IdRegistry::Held* IdRegistry::valid(const brivel::Instance* instance) const {
    const auto it = byInstance_.find(instance);
    if (it == byInstance_.end() || !sameLiveInstance(it->second.instance, instance)) return nullptr;
    return &it->second;
}

const std::string& IdRegistry::ensureId(const brivel::Instance* instance) {
    if (const auto it = byInstance_.find(instance); it != byInstance_.end()) {
        if (sameLiveInstance(it->second.instance, instance)) return it->second.id;
        // The address now belongs to a new instance; the old one's id is free.
        byInstance_.erase(it);
    }
    // Throws std::bad_weak_ptr, changing nothing, for an instance no shared pointer owns.
    std::weak_ptr<brivel::Instance> weak = std::const_pointer_cast<brivel::Instance>(instance->shared_from_this());
    std::string id;
    for (;;) {
        id = randomId();
        const auto taken = byId_.find(id);
        if (taken == byId_.end() || taken->second.expired()) break;
    }
    byId_[id] = weak;
    return byInstance_.emplace(instance, Held{std::move(id), std::move(weak)}).first->second.id;
}

void IdRegistry::assign(const std::shared_ptr<brivel::Instance>& instance, const std::string& id) {
    if (!instance || id.empty()) return;
    if (const auto it = byId_.find(id); it != byId_.end()) {
        const std::shared_ptr<brivel::Instance> holder = it->second.lock();
        if (holder && holder != instance) return;
    }
    if (const auto it = byInstance_.find(instance.get()); it != byInstance_.end()) {
        // Only the old id's own pairing goes: after an address was reused it may be another's.
        if (it->second.id != id && holds(instance.get(), it->second.id)) byId_.erase(it->second.id);
        it->second = Held{id, instance};
    } else {
        byInstance_.emplace(instance.get(), Held{id, instance});
    }
    byId_[id] = instance;
}

void IdRegistry::take(const std::shared_ptr<brivel::Instance>& instance, const std::string& id) {
    if (!instance || id.empty()) return;
    if (const auto it = byId_.find(id); it != byId_.end()) {
        const std::shared_ptr<brivel::Instance> holder = it->second.lock();
        byId_.erase(it);
        if (holder && holder != instance) {
            byInstance_.erase(holder.get());
            ensureId(holder.get());
        }
    }
    assign(instance, id);
}

std::string IdRegistry::find(const brivel::Instance* instance) const {
    const Held* held = valid(instance);
    return held ? held->id : std::string();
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
    std::erase_if(byInstance_, [this](const auto& entry) { return !holds(entry.first, entry.second.id); });
}

}  // namespace studio
