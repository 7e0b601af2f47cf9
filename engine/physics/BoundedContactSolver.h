#pragma once
// The physics world's contact solver (internal to the physics library).

#include <cstddef>
#include <cstdint>
#include <vector>

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

namespace brivel {

class WorldDispatcher;

// Bullet's sequential impulse solver, given the contacts of at most `limit` touching pairs of
// bodies a step, so that a heap of parts in one place costs a bounded time and memory. When more
// pairs touch, the pairs solved in the step before keep their place and the others are taken in
// the order of their body ids, so the solved pairs do not change from step to step; the rest go
// unsolved (their bodies pass through each other) but still touch. One pair is one contact
// manifold of the dispatcher; the dispatcher must outlive the solver.
class BoundedContactSolver final : public btSequentialImpulseConstraintSolver {
public:
    BoundedContactSolver(WorldDispatcher& dispatcher, size_t limit) : dispatcher_(dispatcher), limit_(limit) {}

    // Called by the world before each step's islands are solved: chooses the pairs to solve.
    void prepareSolve(int numBodies, int numManifolds) override;
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                        btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                        btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override;

    // Touching pairs that the last step had to solve (awake, both bodies pushing back).
    size_t wantedPairs() const { return wanted_; }
    // Touching pairs that the last step solved: at most the limit.
    size_t solvedPairs() const { return solved_; }

private:
    WorldDispatcher& dispatcher_;
    size_t limit_;
    uint64_t step_ = 1;  // stamps the manifolds chosen in this step; a new manifold has 0
    bool limiting_ = false;
    size_t wanted_ = 0;
    size_t solved_ = 0;
    std::vector<btPersistentManifold*> candidates_;  // scratch, reused from step to step
    std::vector<btPersistentManifold*> chosen_;
};

}  // namespace brivel
