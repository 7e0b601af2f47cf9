#pragma once
// The physics world's cache of overlapping body pairs (internal to the physics library).

#include <cstddef>

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

namespace brivel {

// Bullet's hashed pair cache holding at most `limit` pairs, so that a heap of parts in one place
// costs a bounded memory: the collision algorithm and contact manifold of each pair. At the limit
// no pair is added (those bodies pass through each other); pairs held stay until their bounds
// part, so new pairs never take the place of old ones, and a pair turned away is offered again
// when one of its bodies moves on. The limit is kept here, not in the overlap filter, which the
// sweeps of fast bodies ask too.
ATTRIBUTE_ALIGNED16(class) BoundedPairCache final : public btHashedOverlappingPairCache {
public:
    explicit BoundedPairCache(size_t limit) : limit_(limit) {}

    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) override;
    // Whether a pair was offered at the limit since the last clearLimitMet.
    bool limitMet() const { return limitMet_; }
    void clearLimitMet() { limitMet_ = false; }

private:
    size_t limit_;
    bool limitMet_ = false;
};

}  // namespace brivel
