#include "physics/BoundedContactSolver.h"

#include <algorithm>

#include "physics/TouchPairs.h"
#include "physics/WorldDispatcher.h"

namespace brivel {

namespace {

uint64_t pairKey(const btPersistentManifold& manifold) {
    return TouchPairs::key(static_cast<uint32_t>(manifold.getBody0()->getUserIndex()),
                           static_cast<uint32_t>(manifold.getBody1()->getUserIndex()));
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
    ++step_;
    solved_ = 0;
    stacked_.clear();
    // The pairs Bullet will solve: with contact points, a body awake, both bodies pushing back.
    // Pairs of bodies that wake in this step are not among them; while the limit holds, they
    // wait for the next step.
    candidates_.clear();
    const int count = dispatcher_.getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* manifold = dispatcher_.getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0) continue;
        const btCollisionObject* a = manifold->getBody0();
        const btCollisionObject* b = manifold->getBody1();
        if ((a->isActive() || b->isActive()) && dispatcher_.needsResponse(a, b)) candidates_.push_back(manifold);
    }
    wanted_ = candidates_.size();
    limiting_ = wanted_ > limit_;
    if (limiting_) {
        // The pairs solved in the last step come first; they are never more than the limit.
        const auto fresh = std::partition(candidates_.begin(), candidates_.end(), [this](btPersistentManifold* m) {
            return dispatcher_.stampOf(*m) == step_ - 1;
        });
        const auto end = candidates_.begin() + static_cast<std::ptrdiff_t>(limit_);
        if (fresh < end) {
            std::nth_element(fresh, end, candidates_.end(),
                             [](btPersistentManifold* x, btPersistentManifold* y) { return pairKey(*x) < pairKey(*y); });
        }
        candidates_.erase(end, candidates_.end());
    }
    for (btPersistentManifold* manifold : candidates_) dispatcher_.stampOf(*manifold) = step_;
}

bool BoundedContactSolver::chosen(const btPersistentManifold& manifold) const {
    return !limiting_ || dispatcher_.stampOf(manifold) == step_;
}

btScalar BoundedContactSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                          btDispatcher* dispatcher) {
    if (limiting_) {
        chosen_.clear();
        for (int i = 0; i < numManifolds; ++i) {
            if (chosen(*manifolds[i])) chosen_.push_back(manifolds[i]);
        }
        manifolds = chosen_.data();
        numManifolds = static_cast<int>(chosen_.size());
    }
    for (int i = 0; i < numManifolds; ++i) solved_ += manifolds[i]->getNumContacts() > 0;
    if (!keepStacked_) {
        return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                               numConstraints, info, debugDrawer, dispatcher);
    }
    // The world hands over several small islands at once: those in which two simulated bodies
    // touch, or which hold a constraint, are kept aside; the others are solved now.
    int lastTag = -1;
    for (int i = 0; i < numBodies; ++i) lastTag = std::max(lastTag, bodies[i]->getIslandTag());
    stacking_.assign(static_cast<size_t>(lastTag + 1), 0);
    auto mark = [&](int tag) {
        if (tag >= 0 && tag <= lastTag) stacking_[static_cast<size_t>(tag)] = 1;
    };
    auto kept = [&](int tag) { return tag >= 0 && tag <= lastTag && stacking_[static_cast<size_t>(tag)]; };
    for (int i = 0; i < numManifolds; ++i) {
        const btCollisionObject& a = *manifolds[i]->getBody0();
        const btCollisionObject& b = *manifolds[i]->getBody1();
        if (simulated(a) && simulated(b) && manifolds[i]->getNumContacts() > 0) mark(a.getIslandTag());
    }
    for (int i = 0; i < numConstraints; ++i) {
        mark(islandOf(constraints[i]->getRigidBodyA(), constraints[i]->getRigidBodyB()));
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
    return btSequentialImpulseConstraintSolver::solveGroup(
        single_.bodies.data(), static_cast<int>(single_.bodies.size()), single_.manifolds.data(),
        static_cast<int>(single_.manifolds.size()), single_.constraints.data(), static_cast<int>(single_.constraints.size()),
        info, debugDrawer, dispatcher);
}

void BoundedContactSolver::solveStacked(const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                        btDispatcher* dispatcher) {
    if (stacked_.empty()) return;
    btSequentialImpulseConstraintSolver::solveGroup(
        stacked_.bodies.data(), static_cast<int>(stacked_.bodies.size()), stacked_.manifolds.data(),
        static_cast<int>(stacked_.manifolds.size()), stacked_.constraints.data(),
        static_cast<int>(stacked_.constraints.size()), info, debugDrawer, dispatcher);
}

}  // namespace brivel
