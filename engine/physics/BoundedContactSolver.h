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
//
// Islands in which simulated bodies rest on each other or are joined (stacks, walls, welded
// assemblies) are not solved with the others: they wait in `stacked()` for the world, which
// solves them in sub-steps (SteppedWorld). The rest of the world is solved once a step.
class BoundedContactSolver final : public btSequentialImpulseConstraintSolver {
public:
    // The islands kept aside in one step.
    struct Stacked {
        std::vector<btCollisionObject*> bodies;
        std::vector<btPersistentManifold*> manifolds;
        std::vector<btTypedConstraint*> constraints;
        bool empty() const { return bodies.empty(); }
        void clear();
    };

    BoundedContactSolver(WorldDispatcher& dispatcher, size_t limit) : dispatcher_(dispatcher), limit_(limit) {}

    // Called by the world before each step's islands are solved: chooses the pairs to solve.
    void prepareSolve(int numBodies, int numManifolds) override;
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                        btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                        btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override;

    // Whether islands of bodies that rest on each other or are joined are kept aside.
    void setKeepStacked(bool keep) { keepStacked_ = keep; }
    Stacked& stacked() { return stacked_; }
    // Whether the manifold may be solved in this step (always, unless the limit holds).
    bool chosen(const btPersistentManifold& manifold) const;
    // Solves the islands kept aside once, over `info.m_timeStep`.
    void solveStacked(const btContactSolverInfo& info, btIDebugDraw* debugDrawer, btDispatcher* dispatcher);

    // Touching pairs that the last step had to solve (awake, both bodies pushing back).
    size_t wantedPairs() const { return wanted_; }
    // Touching pairs that the last step solved: at most the limit.
    size_t solvedPairs() const { return solved_; }

private:
    WorldDispatcher& dispatcher_;
    size_t limit_;
    uint64_t step_ = 1;  // stamps the manifolds chosen in this step; a new manifold has 0
    bool limiting_ = false;
    bool keepStacked_ = false;
    size_t wanted_ = 0;
    size_t solved_ = 0;
    std::vector<btPersistentManifold*> candidates_;  // scratch, reused from step to step
    std::vector<btPersistentManifold*> chosen_;
    Stacked stacked_;
    Stacked single_;                 // scratch: the islands solved at once
    std::vector<uint8_t> stacking_;  // scratch: by island tag, whether the island is kept aside
};

}  // namespace brivel
