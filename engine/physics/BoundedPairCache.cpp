#include "physics/BoundedPairCache.h"

namespace brivel {

btBroadphasePair* BoundedPairCache::addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) {
    if (static_cast<size_t>(getNumOverlappingPairs()) < limit_) return btHashedOverlappingPairCache::addOverlappingPair(a, b);
    // The broad phase offers pairs it holds already too and ignores the answer: refusing one of
    // them keeps it. Not looking them up keeps a crowd of parts at the limit cheap.
    limitMet_ = true;
    return nullptr;
}

}  // namespace brivel
