#pragma once
// The physics world's Bullet world (internal to the physics library).

#include <vector>

#include <btBulletDynamicsCommon.h>

#include "physics/BoundedContactSolver.h"

namespace brivel {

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
class SteppedWorld final : public btDiscreteDynamicsWorld {
public:
    // Sub-steps of the islands that rest on each other; each has the solver's iterations.
    static constexpr int kSubSteps = 6;
    // A kinematic body that starts from rest or stops at once at more than this (studs and radians
    // per second: a lift) jolts what rests on it: a stack takes the jolt up or down its height only
    // over many iterations, and with the solver's own, and friction along one direction a point,
    // it is left skewed sideways. The step of a jolt solves the stacked islands with
    // kJoltIterations and friction along two directions.
    static constexpr btScalar kJoltSpeed = 5;
    static constexpr btScalar kJoltTurn = 1;
    static constexpr int kJoltIterations = 30;

    SteppedWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, BoundedContactSolver* solver,
                 btCollisionConfiguration* configuration);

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

    // Where a kinematic body that a script moves slides under a simulated body it touches, the
    // contact's points stay under the simulated body's: their points on the moving body follow the
    // slide, rather than being dropped and found anew with fewer points (a box sliding on a shaken
    // platform would rest on two or three corners at a time and walk). Called before the contacts
    // are found again.
    static void followSlidingContacts(btPersistentManifold& manifold);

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

    static bool jolts(const btVector3& linear, const btVector3& angular, const btVector3& nextLinear,
                      const btVector3& nextAngular);
    // Places the moved kinematic bodies where they are `share` of the way through the step.
    void placeKinematic(btScalar share, btScalar dt);
    // Finds the contacts of the stacked islands' pairs again, for their bodies' frames now.
    void collideStackedAgain();

    BoundedContactSolver& solver_;
    // The moves of this step; a moved body's user index 3 is its place here, -1 for none.
    std::vector<KinematicMove> moves_;
    std::vector<btRigidBody*> movedBefore_;        // the kinematic bodies moved in the last step
    bool jolted_ = false;                          // a kinematic body jolts in this step
    std::vector<btRigidBody*> subStepped_;         // moved in sub-steps but the last, this step
    std::vector<btBroadphasePair*> stackedPairs_;  // scratch
    btManifoldArray pairManifolds_;                // scratch
};

}  // namespace brivel
