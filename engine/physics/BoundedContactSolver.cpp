#include "physics/BoundedContactSolver.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "physics/BoundedPairCache.h"

namespace brivel {

namespace {

int proxyId(const btCollisionObject& body) {
    const btBroadphaseProxy* proxy = body.getBroadphaseHandle();
    return proxy ? proxy->getUid() : -1;
}

uint64_t idPair(int a, int b) {
    const auto low = static_cast<uint32_t>(std::min(a, b)), high = static_cast<uint32_t>(std::max(a, b));
    return (uint64_t{low} << 32) | high;
}

bool simulated(const btCollisionObject& body) { return !body.isStaticOrKinematicObject(); }

// The island of a manifold or a constraint: that of its simulated body.
int islandOf(const btCollisionObject& a, const btCollisionObject& b) {
    return simulated(a) ? a.getIslandTag() : b.getIslandTag();
}

}  // namespace

void BoundedContactSolver::Stacked::clear() {
    bodies.clear();
    manifolds.clear();
    constraints.clear();
}

void BoundedContactSolver::prepareSolve(int numBodies, int numManifolds) {
    btSequentialImpulseConstraintSolver::prepareSolve(numBodies, numManifolds);
    ++solves_;
    solved_ = 0;
    stacked_.clear();
    // Pairs that hold a place keep it. Pairs without one that Bullet will solve (with contact
    // points, a body awake, both bodies pushing back) take the places left; pairs of bodies
    // that wake in this step are not among them and wait for the next step.
    size_t held = 0;
    handed_.clear();
    fresh_.clear();
    const int count = dispatcher_.getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* manifold = dispatcher_.getManifoldByIndexInternal(i);
        if (dispatcher_.recordOf(*manifold).held) {
            ++held;
            continue;
        }
        const bool touching = manifold->getNumContacts() > 0;
        if (!touching && handovers_.empty()) continue;
        const btCollisionObject* a = manifold->getBody0();
        const btCollisionObject* b = manifold->getBody1();
        if (!dispatcher_.needsResponse(a, b)) continue;
        if (!handovers_.empty() && handovers_.count(idPair(proxyId(*a), proxyId(*b)))) {
            handed_.push_back(manifold);
        } else if (touching && (a->isActive() || b->isActive())) {
            fresh_.push_back(manifold);
        }
    }
    handovers_.clear();
    handoverPartners_.clear();
    room_ = limit_ - std::min(held, limit_);
    for (btPersistentManifold* manifold : handed_) {
        if (room_ == 0) {
            limitMet_ = true;
            break;
        }
        dispatcher_.recordOf(*manifold).held = true;
        --room_;
    }
    if (fresh_.size() > room_) {
        limitMet_ = true;
        const auto end = fresh_.begin() + static_cast<std::ptrdiff_t>(room_);
        std::nth_element(fresh_.begin(), end, fresh_.end(), [this](btPersistentManifold* x, btPersistentManifold* y) {
            return dispatcher_.recordOf(*x).serial < dispatcher_.recordOf(*y).serial;
        });
        fresh_.erase(end, fresh_.end());
    }
    for (btPersistentManifold* manifold : fresh_) dispatcher_.recordOf(*manifold).held = true;
    room_ -= std::min(room_, fresh_.size());
}

bool BoundedContactSolver::admit(btPersistentManifold& manifold) {
    WorldDispatcher::ManifoldRecord& record = dispatcher_.recordOf(manifold);
    if (record.held) return true;
    if (room_ == 0) {
        limitMet_ = true;
        return false;
    }
    record.held = true;
    --room_;
    return true;
}

bool BoundedContactSolver::reserve(size_t count) {
    if (count > room_) return false;
    room_ -= count;
    return true;
}

size_t BoundedContactSolver::keepHeld(btPersistentManifold**& manifolds, int& numManifolds,
                                      std::vector<btPersistentManifold*>& chosen) {
    const auto placeless = [this](btPersistentManifold* m) { return !dispatcher_.recordOf(*m).held; };
    if (std::any_of(manifolds, manifolds + numManifolds, placeless)) {
        chosen.clear();
        std::remove_copy_if(manifolds, manifolds + numManifolds, std::back_inserter(chosen), placeless);
        manifolds = chosen.data();
        numManifolds = static_cast<int>(chosen.size());
    }
    size_t counted = 0;
    for (int i = 0; i < numManifolds; ++i) {
        WorldDispatcher::ManifoldRecord& record = dispatcher_.recordOf(*manifolds[i]);
        if (record.countedIn == solves_ || manifolds[i]->getNumContacts() == 0) continue;
        record.countedIn = solves_;
        ++counted;
    }
    return counted;
}

btScalar BoundedContactSolver::solveHeld(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                         int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                         const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                         btDispatcher* dispatcher) {
    solved_ += keepHeld(manifolds, numManifolds, chosen_);
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                           numConstraints, info, debugDrawer, dispatcher);
}

btScalar BoundedContactSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                          btDispatcher* dispatcher) {
    if (!keepStacked_) {
        return solveHeld(bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer,
                         dispatcher);
    }
    // The world hands over several small islands at once: those in which two simulated bodies
    // touch, or which hold a constraint, are kept aside with all their manifolds (a pair that
    // does not touch yet may touch in a sub-step); the others are solved now.
    // One batch holds islands of neighbouring tags: the marks span those alone.
    int firstTag = INT_MAX, lastTag = -1;
    for (int i = 0; i < numBodies; ++i) {
        firstTag = std::min(firstTag, bodies[i]->getIslandTag());
        lastTag = std::max(lastTag, bodies[i]->getIslandTag());
    }
    if (lastTag < 0) firstTag = 0;
    stacking_.assign(static_cast<size_t>(lastTag - firstTag + 1), 0);
    bool anyStacked = false;
    auto mark = [&](int tag) {
        if (tag < firstTag || tag > lastTag) return;
        stacking_[static_cast<size_t>(tag - firstTag)] = 1;
        anyStacked = true;
    };
    auto kept = [&](int tag) {
        return tag >= firstTag && tag <= lastTag && stacking_[static_cast<size_t>(tag - firstTag)];
    };
    for (int i = 0; i < numManifolds; ++i) {
        const btCollisionObject& a = *manifolds[i]->getBody0();
        const btCollisionObject& b = *manifolds[i]->getBody1();
        if (simulated(a) && simulated(b) && manifolds[i]->getNumContacts() > 0) mark(a.getIslandTag());
    }
    for (int i = 0; i < numConstraints; ++i) {
        mark(islandOf(constraints[i]->getRigidBodyA(), constraints[i]->getRigidBodyB()));
    }
    if (!anyStacked) {
        return solveHeld(bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer,
                         dispatcher);
    }
    single_.clear();
    for (int i = 0; i < numBodies; ++i) {
        (kept(bodies[i]->getIslandTag()) ? stacked_ : single_).bodies.push_back(bodies[i]);
    }
    for (int i = 0; i < numManifolds; ++i) {
        const bool stack = kept(islandOf(*manifolds[i]->getBody0(), *manifolds[i]->getBody1()));
        (stack ? stacked_ : single_).manifolds.push_back(manifolds[i]);
    }
    for (int i = 0; i < numConstraints; ++i) {
        const bool stack = kept(islandOf(constraints[i]->getRigidBodyA(), constraints[i]->getRigidBodyB()));
        (stack ? stacked_ : single_).constraints.push_back(constraints[i]);
    }
    if (single_.bodies.empty()) return 0;
    return solveHeld(single_.bodies.data(), static_cast<int>(single_.bodies.size()), single_.manifolds.data(),
                     static_cast<int>(single_.manifolds.size()), single_.constraints.data(),
                     static_cast<int>(single_.constraints.size()), info, debugDrawer, dispatcher);
}

void BoundedContactSolver::heldPartners(const btCollisionObject& body, std::vector<int>& partners) {
    const btBroadphaseProxy* proxy = body.getBroadphaseHandle();
    if (!proxy) return;
    btManifoldArray manifolds;
    pairs_.forEachPairOf(proxy, [&](btBroadphasePair& pair) {
        if (!pair.m_algorithm) return;
        manifolds.resize(0);
        pair.m_algorithm->getAllContactManifolds(manifolds);
        for (int i = 0; i < manifolds.size(); ++i) {
            if (dispatcher_.recordOf(*manifolds[i]).held) {
                partners.push_back((pair.m_pProxy0 == proxy ? pair.m_pProxy1 : pair.m_pProxy0)->getUid());
                return;
            }
        }
    });
    // Places this body was handed and has not taken yet go on with it.
    const auto pending = handoverPartners_.find(proxy->getUid());
    if (pending == handoverPartners_.end()) return;
    partners.insert(partners.end(), pending->second.begin(), pending->second.end());
    handoverPartners_.erase(pending);
}

void BoundedContactSolver::handOver(const btCollisionObject& body, const std::vector<int>& partners) {
    const int id = proxyId(body);
    if (id < 0) return;
    for (int partner : partners) {
        handovers_.insert(idPair(id, partner));
        handoverPartners_[id].push_back(partner);
        handoverPartners_[partner].push_back(id);
    }
}

}  // namespace brivel
