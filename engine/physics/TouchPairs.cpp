#include "physics/TouchPairs.h"

#include <algorithm>

#include <btBulletCollisionCommon.h>

namespace brivel {

void TouchPairs::diff(btDispatcher& dispatcher, std::vector<uint64_t>& begun, std::vector<uint64_t>& ended) {
    begun.clear();
    ended.clear();
    const uint64_t pass = ++pass_;
    size_t seenOpen = 0;
    const int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0) continue;
        const uint64_t pair = key(static_cast<uint32_t>(manifold->getBody0()->getUserIndex()),
                                  static_cast<uint32_t>(manifold->getBody1()->getUserIndex()));
        auto found = pairs_.find(pair);
        if (found == pairs_.end()) {
            begun.push_back(pair);
        } else if (found->second != pass) {
            found->second = pass;
            ++seenOpen;
        }
    }
    // The open pairs are walked only when some of them were not seen.
    if (seenOpen != pairs_.size()) {
        for (const auto& [pair, seen] : pairs_) {
            if (seen != pass) ended.push_back(pair);
        }
        std::sort(ended.begin(), ended.end());
    }
    if (begun.size() > 1) {
        std::sort(begun.begin(), begun.end());
        begun.erase(std::unique(begun.begin(), begun.end()), begun.end());
    }
}

}  // namespace brivel
