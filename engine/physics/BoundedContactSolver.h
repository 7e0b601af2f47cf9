#pragma once
// The physics world's contact solver (internal to the physics library).

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

#include "physics/WorldDispatcher.h"

namespace brivel {

class BoundedPairCache;

// Bullet's sequential impulse solver, given the contacts of at most `limit` touching pairs of
// bodies a step, so that a heap of parts in one place costs a bounded time and memory. One pair is
// one contact manifold of the dispatcher. A pair once solved holds its place until it ends (its
// bodies' bounds part, or one of them is removed), while its bodies sleep or move apart too; a
// body rebuilt in place hands its places on to its new body's pairs with the same partners. Other
// touching pairs take the places left, oldest pair first; those left over, the newest, go
// unsolved (their bodies pass through each other) but still touch. The places given do not depend
// on how many times a world step solves. The dispatcher and the pair cache must outlive the
// solver.
//
// Islands in which simulated bodies rest on each other or are joined (stacks, walls, welded
// assemblies) are not solved with the others: they wait in `stacked()` for the world, which
// solves them in sub-steps (SteppedWorld), each group with a solver of its own thread. The rest of
// the world is solved once a step.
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

    BoundedContactSolver(WorldDispatcher& dispatcher, BoundedPairCache& pairs, size_t limit)
        : dispatcher_(dispatcher), pairs_(pairs), limit_(limit) {}

    // Called by the world before the islands of each (sub-)step are solved: gives the places.
    void prepareSolve(int numBodies, int numManifolds) override;
    // Solves the pairs of the group that hold a place.
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                        btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                        btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override;

    // Whether islands of bodies that rest on each other or are joined are kept aside.
    void setKeepStacked(bool keep) { keepStacked_ = keep; }
    Stacked& stacked() { return stacked_; }
    // Gives a manifold that touched first in a sub-step a place, while places are left; whether it
    // holds one.
    bool admit(btPersistentManifold& manifold);
    // Sets `count` of the places left aside for the pairs that touch first in this step's
    // sub-steps, if so many are left; whether it did. Those pairs then take their places with
    // takeReserved, on any thread, and the places not taken go back with unreserve.
    bool reserve(size_t count);
    void unreserve(size_t count) { room_ += count; }
    // Gives a manifold a reserved place unless it holds one; whether it took one.
    bool takeReserved(btPersistentManifold& manifold) {
        WorldDispatcher::ManifoldRecord& record = dispatcher_.recordOf(manifold);
        return !record.held && (record.held = true);
    }
    bool holdsPlace(const btPersistentManifold& manifold) { return dispatcher_.recordOf(manifold).held; }
    // Narrows a group's manifolds to those that hold a place (copied into `chosen` when some do
    // not) and counts each touching pair once a solve; returns how many it counted. Safe on
    // several threads at once for groups that share no manifold; the counts are added with
    // addSolved.
    size_t keepHeld(btPersistentManifold**& manifolds, int& numManifolds, std::vector<btPersistentManifold*>& chosen);
    void addSolved(size_t count) { solved_ += count; }

    // For a body about to be rebuilt: adds to `partners` the broad-phase proxy ids of the bodies
    // whose pairs with it hold a place, or were handed one it has not taken yet.
    void heldPartners(const btCollisionObject& body, std::vector<int>& partners);
    // The body's pairs with these partners take places at the next solve (before any other pair
    // that has none): for the body that replaced one whose heldPartners gave them.
    void handOver(const btCollisionObject& body, const std::vector<int>& partners);

    // Touching pairs that the last solve solved, each once however often its group is solved: at
    // most the limit.
    size_t solvedPairs() const { return solved_; }
    // Whether a touching pair went without a place since the last clearLimitMet.
    bool limitMet() const { return limitMet_; }
    void clearLimitMet() { limitMet_ = false; }

private:
    // Solves the group's manifolds that hold a place, counting each pair once a solve.
    btScalar solveHeld(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                       btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                       btIDebugDraw* debugDrawer, btDispatcher* dispatcher);

    WorldDispatcher& dispatcher_;
    BoundedPairCache& pairs_;
    size_t limit_;
    uint64_t solves_ = 0;  // prepareSolve calls
    bool keepStacked_ = false;
    size_t solved_ = 0;
    size_t room_ = 0;  // places left in this step
    bool limitMet_ = false;
    // Places handed over by rebuilt bodies, emptied by each solve: the pairs of proxy ids, and the
    // partners of each id (both ways), so that a body rebuilt again before a solve passes them on.
    // Ids of bodies gone stay listed until the solve; they are never used again.
    std::unordered_set<uint64_t> handovers_;
    std::unordered_map<int, std::vector<int>> handoverPartners_;
    std::vector<btPersistentManifold*> handed_;  // scratch, reused from solve to solve
    std::vector<btPersistentManifold*> fresh_;
    std::vector<btPersistentManifold*> chosen_;
    Stacked stacked_;
    Stacked single_;                 // scratch: the islands solved at once
    std::vector<uint8_t> stacking_;  // scratch: by island tag, whether the island is kept aside
};

}  // namespace brivel
