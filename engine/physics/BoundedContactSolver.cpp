#include "physics/BoundedContactSolver.h"

#include <algorithm>
#include <iterator>

#include "physics/BoundedPairCache.h"
#include "physics/WorldDispatcher.h"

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

}  // namespace

void BoundedContactSolver::prepareSolve(int numBodies, int numManifolds) {
    btSequentialImpulseConstraintSolver::prepareSolve(numBodies, numManifolds);
    ++solves_;
    solved_ = 0;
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
    size_t room = limit_ - std::min(held, limit_);
    for (btPersistentManifold* manifold : handed_) {
        if (room == 0) {
            limitMet_ = true;
            break;
        }
        dispatcher_.recordOf(*manifold).held = true;
        --room;
    }
    if (fresh_.size() > room) {
        limitMet_ = true;
        const auto end = fresh_.begin() + static_cast<std::ptrdiff_t>(room);
        std::nth_element(fresh_.begin(), end, fresh_.end(), [this](btPersistentManifold* x, btPersistentManifold* y) {
            return dispatcher_.recordOf(*x).serial < dispatcher_.recordOf(*y).serial;
        });
        fresh_.erase(end, fresh_.end());
    }
    for (btPersistentManifold* manifold : fresh_) dispatcher_.recordOf(*manifold).held = true;
}

btScalar BoundedContactSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                          btDispatcher* dispatcher) {
    const auto placeless = [this](btPersistentManifold* m) { return !dispatcher_.recordOf(*m).held; };
    if (std::any_of(manifolds, manifolds + numManifolds, placeless)) {
        chosen_.clear();
        std::remove_copy_if(manifolds, manifolds + numManifolds, std::back_inserter(chosen_), placeless);
        manifolds = chosen_.data();
        numManifolds = static_cast<int>(chosen_.size());
    }
    for (int i = 0; i < numManifolds; ++i) {
        WorldDispatcher::ManifoldRecord& record = dispatcher_.recordOf(*manifolds[i]);
        if (record.countedIn == solves_ || manifolds[i]->getNumContacts() == 0) continue;
        record.countedIn = solves_;
        ++solved_;
    }
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                           numConstraints, info, debugDrawer, dispatcher);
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
