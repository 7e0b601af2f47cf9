// Touches: after each step the contact manifolds are compared with the touches open before, and
// the parts' Touched and TouchEnded signals fire for the pairs that began or ended.

#include <algorithm>

#include "core/BasePart.h"
#include "physics/WorldImpl.h"

namespace brivel {

namespace {

std::shared_ptr<Instance> liveOwner(const BodyRecord& record) {
    std::shared_ptr<Instance> owner = record.owner.lock();
    return owner && !owner->isDestroyed() ? owner : nullptr;
}

void unlink(std::vector<uint32_t>& partners, uint32_t id) {
    auto found = std::find(partners.begin(), partners.end(), id);
    if (found == partners.end()) return;
    *found = partners.back();
    partners.pop_back();
}

}  // namespace

void PhysicsWorld::Impl::fireTouchEnded(const std::shared_ptr<Instance>& a, const std::shared_ptr<Instance>& b) {
    if (!a || !b) return;
    static_cast<BasePart&>(*a).TouchEnded.fire({Value(b)});
    static_cast<BasePart&>(*b).TouchEnded.fire({Value(a)});
}

void PhysicsWorld::Impl::endTouchesFor(uint32_t bodyId) {
    std::vector<uint32_t> partners = std::move(bodies[bodyId].touchPartners);
    bodies[bodyId].touchPartners.clear();
    if (partners.empty()) return;
    std::sort(partners.begin(), partners.end());
    std::vector<std::pair<std::shared_ptr<Instance>, std::shared_ptr<Instance>>> ended;
    for (uint32_t partner : partners) {
        touches.close(TouchPairs::key(bodyId, partner));
        unlink(bodies[partner].touchPartners, bodyId);
        const uint32_t low = std::min(bodyId, partner), high = std::max(bodyId, partner);
        ended.emplace_back(liveOwner(bodies[low]), liveOwner(bodies[high]));
    }
    for (auto& [a, b] : ended) {
        if (deferTouchEnds) {
            deferredTouchEnds.emplace_back(a, b);
        } else {
            fireTouchEnded(a, b);
        }
    }
}

void PhysicsWorld::Impl::flushDeferredTouchEnds() {
    std::vector<std::pair<std::weak_ptr<Instance>, std::weak_ptr<Instance>>> pending;
    pending.swap(deferredTouchEnds);
    for (auto& [a, b] : pending) fireTouchEnded(a.lock(), b.lock());
}

void PhysicsWorld::Impl::dispatchContacts() {
    std::vector<uint64_t> begun, ended;
    touches.diff(dispatcher, begun, ended);

    // Handlers run inside this loop and may destroy parts: their bodies go at once, ending their
    // touches there, and the remaining events of their ids find no part and are skipped.
    for (uint64_t key : ended) {
        if (!touches.close(key)) continue;
        const uint32_t low = TouchPairs::low(key), high = TouchPairs::high(key);
        unlink(bodies[low].touchPartners, high);
        unlink(bodies[high].touchPartners, low);
        fireTouchEnded(liveOwner(bodies[low]), liveOwner(bodies[high]));
    }
    for (uint64_t key : begun) {
        const uint32_t low = TouchPairs::low(key), high = TouchPairs::high(key);
        BasePart* a = partOfBody(low);
        BasePart* b = partOfBody(high);
        if (!a || !b || !touches.open(key)) continue;
        bodies[low].touchPartners.push_back(high);
        bodies[high].touchPartners.push_back(low);
        if (!a->CanTouch || !b->CanTouch) continue;
        std::shared_ptr<Instance> partA = liveOwner(bodies[low]);
        std::shared_ptr<Instance> partB = liveOwner(bodies[high]);
        if (!partA || !partB) continue;
        a->Touched.fire({Value(partB)});
        if (partOfBody(high) == b && !partB->isDestroyed()) b->Touched.fire({Value(partA)});
    }
}

}  // namespace brivel
