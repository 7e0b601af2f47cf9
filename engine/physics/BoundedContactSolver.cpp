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

}  // namespace

void BoundedContactSolver::prepareSolve(int numBodies, int numManifolds) {
    btSequentialImpulseConstraintSolver::prepareSolve(numBodies, numManifolds);
    ++step_;
    solved_ = 0;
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

btScalar BoundedContactSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                          btDispatcher* dispatcher) {
    if (limiting_) {
        chosen_.clear();
        for (int i = 0; i < numManifolds; ++i) {
            if (dispatcher_.stampOf(*manifolds[i]) == step_) chosen_.push_back(manifolds[i]);
        }
        manifolds = chosen_.data();
        numManifolds = static_cast<int>(chosen_.size());
    }
    for (int i = 0; i < numManifolds; ++i) solved_ += manifolds[i]->getNumContacts() > 0;
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                           numConstraints, info, debugDrawer, dispatcher);
}

}  // namespace brivel
