#include "physics/BoundedPairCache.h"

namespace brivel {

btBroadphasePair* BoundedPairCache::addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) {
    const int count = getNumOverlappingPairs();
    if (static_cast<size_t>(count) >= limit_) {
        // The broad phase offers pairs it holds already too and ignores the answer: refusing one
        // of them keeps it. Not looking them up keeps a crowd of parts at the limit cheap.
        limitMet_ = true;
        return nullptr;
    }
    btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(a, b);
    if (getNumOverlappingPairs() > count) linkPair(count);
    return pair;
}

void* BoundedPairCache::removeOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b, btDispatcher* dispatcher) {
    const btBroadphasePair* pair = findPair(a, b);
    if (!pair) return nullptr;
    const int index = static_cast<int>(pair - getOverlappingPairArrayPtr());
    const int last = getNumOverlappingPairs() - 1;
    unlinkPair(index);
    void* result = btHashedOverlappingPairCache::removeOverlappingPair(a, b, dispatcher);
    if (index != last) movePair(last, index);
    links_.resize(static_cast<size_t>(last) * 2);
    return result;
}

void BoundedPairCache::removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    for (auto head = heads_.find(proxy); head != heads_.end(); head = heads_.find(proxy)) {
        const btBroadphasePair& pair = getOverlappingPairArray()[head->second / 2];
        removeOverlappingPair(pair.m_pProxy0, pair.m_pProxy1, dispatcher);
    }
}

void BoundedPairCache::cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    forEachPairOf(proxy, [&](btBroadphasePair& pair) { cleanOverlappingPair(pair, dispatcher); });
}

void BoundedPairCache::removeAllPairs(btDispatcher* dispatcher) {
    btBroadphasePairArray& pairs = getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        cleanOverlappingPair(pairs[i], dispatcher);
        if (m_ghostPairCallback) m_ghostPairCallback->removeOverlappingPair(pairs[i].m_pProxy0, pairs[i].m_pProxy1, dispatcher);
    }
    pairs.resize(0);
    for (int i = 0; i < m_hashTable.size(); ++i) m_hashTable[i] = BT_NULL_PAIR;
    for (int i = 0; i < m_next.size(); ++i) m_next[i] = BT_NULL_PAIR;
    links_.clear();
    heads_.clear();
}

const btBroadphaseProxy* BoundedPairCache::proxyOf(int link) {
    const btBroadphasePair& pair = getOverlappingPairArray()[link / 2];
    return link % 2 == 0 ? pair.m_pProxy0 : pair.m_pProxy1;
}

void BoundedPairCache::linkPair(int index) {
    links_.resize(static_cast<size_t>(index + 1) * 2);
    for (int link : {index * 2, index * 2 + 1}) {
        const auto [head, added] = heads_.try_emplace(proxyOf(link), link);
        links_[static_cast<size_t>(link)] = Link{};
        if (added) continue;
        links_[static_cast<size_t>(link)].next = head->second;
        links_[static_cast<size_t>(head->second)].previous = link;
        head->second = link;
    }
}

void BoundedPairCache::unlinkPair(int index) {
    for (int link : {index * 2, index * 2 + 1}) {
        const Link& unlinked = links_[static_cast<size_t>(link)];
        if (unlinked.previous != kNone) {
            links_[static_cast<size_t>(unlinked.previous)].next = unlinked.next;
        } else if (unlinked.next != kNone) {
            heads_[proxyOf(link)] = unlinked.next;
        } else {
            heads_.erase(proxyOf(link));
        }
        if (unlinked.next != kNone) links_[static_cast<size_t>(unlinked.next)].previous = unlinked.previous;
    }
}

void BoundedPairCache::movePair(int from, int to) {
    // Bullet has copied pair `from` into place `to`: its links follow it.
    for (int side : {0, 1}) {
        const int oldLink = from * 2 + side, newLink = to * 2 + side;
        const Link moved = links_[static_cast<size_t>(oldLink)];
        links_[static_cast<size_t>(newLink)] = moved;
        if (moved.previous != kNone) {
            links_[static_cast<size_t>(moved.previous)].next = newLink;
        } else {
            heads_[proxyOf(newLink)] = newLink;
        }
        if (moved.next != kNone) links_[static_cast<size_t>(moved.next)].previous = newLink;
    }
}

}  // namespace brivel
