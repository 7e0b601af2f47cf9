#pragma once
// The stable ids of one project's instances. They live here, beside the instances, never inside
// them: the engine's classes know nothing of them.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brivel {
class Instance;
}

namespace studio {

// Pairs live instances with ids of kIdLength lower-case hexadecimal digits. Owns no instance: an
// id whose instance has gone away is free again, and an address reused by a new instance never
// inherits the old one's id. UI thread only.
class IdRegistry {
public:
    static constexpr std::size_t kIdLength = 16;

    // True for an id of the form this registry gives out. Ids name script files, so a document's
    // id of any other form is never taken over.
    static bool isWellFormed(std::string_view id);
    // The instance's id, giving it a fresh random one when it has none that is valid. The
    // reference stays valid until this instance's id changes or the registry is pruned or
    // cleared. Throws std::bad_weak_ptr for an instance that no shared pointer owns.
    const std::string& ensureId(const brivel::Instance* instance);
    // Gives the instance that id, unless either is empty or another live instance holds the id
    // (the holder keeps it, and the instance keeps what it had).
    void assign(const std::shared_ptr<brivel::Instance>& instance, const std::string& id);
    // Gives the instance that id even when another instance holds it: the holder gets a fresh one.
    void take(const std::shared_ptr<brivel::Instance>& instance, const std::string& id);
    // The instance's valid id, or empty.
    std::string find(const brivel::Instance* instance) const;
    // The live, not destroyed instance holding the id, or null.
    std::shared_ptr<brivel::Instance> resolve(const std::string& id) const;
    // Forgets every pairing.
    void clear();
    // Drops the entries of instances that have gone away and pairings that no longer hold.
    void prune();
    // The number of ids held, stale ones included until pruned.
    std::size_t size() const { return byId_.size(); }

private:
    // An instance's id, with the instance itself, so that an address reused by a new instance is
    // told apart without looking the id up.
    struct Held {
        std::string id;
        std::weak_ptr<brivel::Instance> instance;
    };

    // True when `id` is held by this very instance, which is still alive.
    bool holds(const brivel::Instance* instance, const std::string& id) const;
    // The entry of a live instance whose id is valid, or null.
    const Held* valid(const brivel::Instance* instance) const;

    std::unordered_map<const brivel::Instance*, Held> byInstance_;
    std::unordered_map<std::string, std::weak_ptr<brivel::Instance>> byId_;
};

}  // namespace studio
