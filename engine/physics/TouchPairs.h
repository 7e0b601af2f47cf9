#pragma once
// The pairs of bodies that touch, kept from step to step (internal to the physics library).

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class btDispatcher;

namespace brivel {

// Open touches by pair key: the two body ids (Bullet user indices), smaller first, in one number.
class TouchPairs {
public:
    static uint64_t key(uint32_t a, uint32_t b) { return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a; }
    static uint32_t low(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
    static uint32_t high(uint64_t key) { return static_cast<uint32_t>(key); }

    // Compares the dispatcher's contact manifolds with the open pairs: `begun` gets the pairs
    // with contacts that are not open (ascending, once each), `ended` the open pairs without
    // contacts now (ascending). Neither list is applied: callers open and close each pair as
    // they fire its signals.
    void diff(btDispatcher& dispatcher, std::vector<uint64_t>& begun, std::vector<uint64_t>& ended);
    // Opens a pair; false when it was open already.
    bool open(uint64_t key) { return pairs_.emplace(key, pass_).second; }
    // Closes a pair; false when it was not open.
    bool close(uint64_t key) { return pairs_.erase(key) > 0; }
    bool isOpen(uint64_t key) const { return pairs_.count(key) > 0; }
    size_t size() const { return pairs_.size(); }
    void clear() { pairs_.clear(); }

private:
    std::unordered_map<uint64_t, uint64_t> pairs_;  // key -> the last diff that saw its contacts
    uint64_t pass_ = 0;
};

}  // namespace brivel
