#pragma once
// The physics world's Bullet world (internal to the physics library).

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "physics/BoundedContactSolver.h"

namespace brivel {

class IslandThreads;

// Bullet's discrete world, which steps the islands where simulated bodies rest on each other or
// are joined in sub-steps, the rest of the world once a step, and moves kinematic bodies from
// where they are to where they are sent over the step.
//
// At the game's step of 1/60 s, a column of bricks solved once a step sinks into itself and tips
// over: one step's pull is large against a brick's height, and the solver carries the weight down
// the column only over several steps. Stepping the whole world several times a step holds it, at
// several times the cost of every awake body. Here only the islands that need it pay: their
// contacts are found again, solved and moved in each sub-step, while the broad phase, the islands
// and every other body are worked out once a step.
//
// Stacked islands touch no body another one moves, so they are solved on several threads at once,
// each with a solver of its own; islands that touch the same kinematic body are solved together.
// What they share (the places among the contacts solved, the dispatcher's manifolds) is settled
// on the calling thread, so the result does not depend on how many threads solve.
class SteppedWorld final : public btDiscreteDynamicsWorld {
public:
    // Sub-steps of the islands that rest on each other; each has the solver's iterations. An
    // island of fewer bodies one on another takes fewer (subStepsFor).
    static constexpr int kSubSteps = 6;
    // The sub-steps of a stacked island that stacks `depth` bodies one on another at the most: a
    // divisor of kSubSteps.
    static int subStepsFor(int depth);
    // A kinematic body that starts from rest or stops at once at more than this (studs and radians
    // per second: a lift) jolts what rests on it: a stack takes the jolt up or down its height only
    // over many iterations, and with the solver's own, and friction along one direction a point,
    // it is left skewed sideways. The step of a jolt solves the stacked islands it jolts in every
    // sub-step, with kJoltIterations and friction along two directions.
    static constexpr btScalar kJoltSpeed = 5;
    static constexpr btScalar kJoltTurn = 1;
    static constexpr int kJoltIterations = 60;

    SteppedWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, BoundedContactSolver* solver,
                 btCollisionConfiguration* configuration);
    ~SteppedWorld() override;

    // The threads that solve stacked islands, the calling one included; 0 for one a core.
    void setThreads(unsigned threads);

    // Moves a kinematic body from its frame now to `target` over the next step of `dt` seconds:
    // what it touches meets it where it is, moving at the velocity of the move, so what rests on
    // it is carried. The body reaches `target` when the step ends (finishKinematicMoves).
    void moveKinematic(btRigidBody& body, const btTransform& target, btScalar dt);
    // Places the bodies moved in the step at their targets; called after each step.
    void finishKinematicMoves();
    // Turns a static body of the world kinematic, or kinematic bodies static again, where they
    // are: their pairs, and the contacts of those, stay.
    void makeKinematic(btRigidBody& body);
    void makeStatic(const std::vector<btRigidBody*>& bodies);

    void removeRigidBody(btRigidBody* body) override;

    // Whether a body is a kinematic body that a script moves (made so by makeKinematic): its
    // contacts hold with friction anchors.
    static bool movedByScript(const btCollisionObject& body) {
        return body.isKinematicObject() && (body.getCollisionFlags() & btCollisionObject::CF_HAS_FRICTION_ANCHOR);
    }
    // Where a kinematic body that a script moves slides under a simulated body it touches, the
    // contact's points stay under the simulated body's: their points on the moving body follow the
    // slide, rather than being dropped and found anew with fewer points (a box sliding on a shaken
    // platform would rest on two or three corners at a time and walk). Called for a broad phase's
    // pair before its contacts are found again; nothing for a pair without such a body. `scratch`
    // holds the pair's manifolds meanwhile.
    static void followSlidingContacts(btBroadphasePair& pair, btManifoldArray& scratch);

protected:
    void saveKinematicState(btScalar timeStep) override;
    void solveConstraints(btContactSolverInfo& solverInfo) override;
    void integrateTransforms(btScalar timeStep) override;

private:
    struct KinematicMove {
        btRigidBody* body;
        btTransform start;
        btTransform target;
        btVector3 linear;
        btVector3 angular;
    };

    // Stacked islands solved together: one, or several that touch the same kinematic body.
    struct Group {
        std::vector<btCollisionObject*> bodies;
        std::vector<btPersistentManifold*> manifolds;  // of this sub-step
        std::vector<btTypedConstraint*> constraints;
        // The broad phase's pairs of the manifolds, each once; those whose narrow phase may make or
        // free manifolds (shapes other than boxes and balls) come after `threadedPairs`.
        std::vector<btBroadphasePair*> pairs;
        size_t threadedPairs = 0;
        int subSteps = kSubSteps;  // this step's
        bool jolted = false;       // a kinematic body it rests on starts or stops in this step
        bool carried = false;      // it touches a kinematic body that a script moves
        size_t taken = 0;          // places taken from the reserve in this step
        size_t counted = 0;        // touching pairs solved in this step
        void clear();
        // Whether the group makes a sub-step at global sub-step `step` (of kSubSteps).
        bool stepsAt(int step) const { return step % (kSubSteps / subSteps) == 0; }
    };
    // What one thread works with.
    struct Scratch;

    static bool jolts(const btVector3& linear, const btVector3& angular, const btVector3& nextLinear,
                      const btVector3& nextAngular);
    // Places the moved kinematic bodies where they are `share` of the way through the step.
    void placeKinematic(btScalar share, btScalar dt);
    // Splits the stacked islands into groups and finds their pairs; returns how many manifolds of
    // pairs that are found again on the threads hold no place yet.
    size_t formGroups();
    // Sets each group's sub-steps from how many bodies it stacks.
    void chooseSubSteps();
    // Finds the contacts of the pairs that may make or free manifolds again, on this thread, for
    // the groups that make global sub-step `step`.
    void collideSharedPairs(int step);
    // Sub-step `step` of a group's own, on the thread of `slot`; `collide`: finding its pairs'
    // contacts again, unless that was done already.
    void subStep(Group& group, int step, unsigned slot, const btContactSolverInfo& info, bool collide);
    // The number of the island of a tag in this step, and the island it was joined to.
    int islandIndex(int tag);
    int unionRoot(int island);
    // The group of a stacked island's tag, once formGroups has made them.
    Group& groupOfTag(int tag);

    // Stacked islands are solved on the calling thread alone below this many manifolds solved a
    // step (a manifold once each sub-step).
    static constexpr size_t kThreadedManifolds = 32;
    // Pairs whose contacts one task finds again.
    static constexpr size_t kPairsASlice = 64;
    // A body resting on one this many times lighter takes every sub-step; resting on: their contact's
    // normal is at most about 60 degrees from upright (its up component above kRestingOn).
    static constexpr btScalar kMassRatio = 8;
    static constexpr btScalar kRestingOn = btScalar(0.5);

    BoundedContactSolver& solver_;
    // The moves of this step; a moved body's user index 3 is its place here, -1 for none.
    std::vector<KinematicMove> moves_;
    std::vector<btRigidBody*> movedBefore_;  // the kinematic bodies moved in the last step
    std::vector<const btRigidBody*> jolting_;  // the kinematic bodies that start or stop in this step
    // Moved in sub-steps but the last this step, with the group's sub-steps.
    std::vector<std::pair<btRigidBody*, int>> subStepped_;
    std::vector<Group> groups_;             // of this step; groups_[0, groupCount_) are used
    size_t groupCount_ = 0;
    std::vector<size_t> order_;             // the groups, largest first
    // The groups' pairs found again on the threads, those of carried groups first.
    std::vector<btBroadphasePair*> threadedPairs_;
    std::vector<size_t> active_;                    // the groups that make the sub-step
    // Scratch of formGroups: islands by tag, joined islands, and each island's group.
    std::unordered_map<int, int> islandIndex_;
    std::vector<int> unions_;
    std::unordered_map<const btCollisionObject*, int> kinematicIsland_;
    std::vector<int> groupOf_;

    bool reserved_ = false;  // this step's new touching pairs take places from a reserve
    unsigned threadCount_ = 1;
    std::unique_ptr<IslandThreads> threads_;  // made when first needed
    std::vector<std::unique_ptr<Scratch>> scratch_;  // by thread slot
    btManifoldArray pairManifolds_;                  // scratch of this thread
};

}  // namespace brivel
