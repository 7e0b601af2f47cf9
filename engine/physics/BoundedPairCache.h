#pragma once
// The physics world's cache of overlapping body pairs (internal to the physics library).

#include <cstddef>
#include <unordered_map>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

namespace brivel {

// Bullet's hashed pair cache holding at most `limit` pairs, so that a heap of parts in one place
// costs a bounded memory: the collision algorithm and contact manifold of each pair. At the limit
// no pair is added (those bodies pass through each other); pairs held stay until their bounds
// part, so new pairs never take the place of old ones, and a pair turned away is offered again
// when one of its bodies moves on. The limit is kept here, not in the overlap filter, which the
// sweeps of fast bodies ask too.
//
// It also keeps the pairs of each proxy, so that removing a body, or freeing the algorithms of its
// pairs, looks at its own pairs: Bullet's cache walks all the pairs it holds for each.
ATTRIBUTE_ALIGNED16(class) BoundedPairCache final : public btHashedOverlappingPairCache {
public:
    explicit BoundedPairCache(size_t limit) : limit_(limit) {}

    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) override;
    void* removeOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b, btDispatcher* dispatcher) override;
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    // Drops every pair at once and frees their algorithms. The broad phase offers a pair again only
    // when one of its proxies moves: for a world whose bodies are all about to go.
    void removeAllPairs(btDispatcher* dispatcher);

    // Calls f(btBroadphasePair&) for each pair of the proxy, most recent first; f must not add or
    // remove pairs.
    template <class F>
    void forEachPairOf(const btBroadphaseProxy* proxy, F&& f) {
        const auto head = heads_.find(proxy);
        if (head == heads_.end()) return;
        btBroadphasePairArray& pairs = getOverlappingPairArray();
        for (int link = head->second; link != kNone; link = links_[static_cast<size_t>(link)].next) f(pairs[link / 2]);
    }

    // Whether a pair was offered at the limit since the last clearLimitMet.
    bool limitMet() const { return limitMet_; }
    void clearLimitMet() { limitMet_ = false; }

private:
    static constexpr int kNone = -1;
    // Each pair i is in two lists, one per proxy: link 2i in that of its m_pProxy0, link 2i + 1 in
    // that of its m_pProxy1. Bullet moves its last pair into a removed pair's place; the links move
    // with it.
    struct Link {
        int previous = kNone;
        int next = kNone;
    };
    const btBroadphaseProxy* proxyOf(int link);
    void linkPair(int index);
    void unlinkPair(int index);
    void movePair(int from, int to);

    size_t limit_;
    bool limitMet_ = false;
    std::vector<Link> links_;                                  // by link number
    std::unordered_map<const btBroadphaseProxy*, int> heads_;  // first link of each proxy that has pairs
};

}  // namespace brivel
