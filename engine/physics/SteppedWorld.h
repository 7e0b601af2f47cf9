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

    // Places the moved kinematic bodies where they are `share` of the way through the step.
    void placeKinematic(btScalar share, btScalar dt);
    // Finds the contacts of the stacked islands' pairs again, for their bodies' frames now.
    void collideStackedAgain();

    BoundedContactSolver& solver_;
    // The moves of this step; a moved body's user index 3 is its place here, -1 for none.
    std::vector<KinematicMove> moves_;
    std::vector<btRigidBody*> subStepped_;         // moved in sub-steps but the last, this step
    std::vector<btBroadphasePair*> stackedPairs_;  // scratch
    btManifoldArray pairManifolds_;                // scratch
};

}  // namespace brivel
