#include "physics/SteppedWorld.h"

#include <algorithm>

#include <LinearMath/btTransformUtil.h>

namespace brivel {

namespace {

// A manifold's points keep the impulses of a whole step between steps; sub-steps work with their
// share of them.
void scaleImpulses(const std::vector<btPersistentManifold*>& manifolds, btScalar factor) {
    for (btPersistentManifold* manifold : manifolds) {
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            btManifoldPoint& point = manifold->getContactPoint(i);
            point.m_appliedImpulse *= factor;
            point.m_appliedImpulseLateral1 *= factor;
            point.m_appliedImpulseLateral2 *= factor;
        }
    }
}

// A kinematic body that a script moves: its contacts hold with friction anchors.
bool carried(const btCollisionObject& object) {
    return object.isKinematicObject() && (object.getCollisionFlags() & btCollisionObject::CF_HAS_FRICTION_ANCHOR);
}

btRigidBody* simulatedBody(btCollisionObject* object) {
    btRigidBody* body = btRigidBody::upcast(object);
    return body && !body->isStaticOrKinematicObject() && body->isActive() ? body : nullptr;
}

}  // namespace

SteppedWorld::SteppedWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, BoundedContactSolver* solver,
                           btCollisionConfiguration* configuration)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), solver_(*solver) {
    solver_.setKeepStacked(true);
}

void SteppedWorld::moveKinematic(btRigidBody& body, const btTransform& target, btScalar dt) {
    const int slot = body.getUserIndex3();
    // Moved twice in one step, it moves from where the step started.
    const btTransform start = slot >= 0 ? moves_[static_cast<size_t>(slot)].start : body.getWorldTransform();
    KinematicMove move{&body, start, target, btVector3(0, 0, 0), btVector3(0, 0, 0)};
    btTransformUtil::calculateVelocity(start, target, dt, move.linear, move.angular);
    // Its velocity of the last step, where it moved then too.
    if (jolts(body.getLinearVelocity(), body.getAngularVelocity(), move.linear, move.angular)) jolted_ = true;
    if (slot >= 0) {
        moves_[static_cast<size_t>(slot)] = move;
    } else {
        body.setUserIndex3(static_cast<int>(moves_.size()));
        moves_.push_back(move);
    }
    body.activate(true);
}

void SteppedWorld::finishKinematicMoves() {
    movedBefore_.clear();
    for (const KinematicMove& move : moves_) {
        move.body->setWorldTransform(move.target);
        move.body->setInterpolationWorldTransform(move.target);
        move.body->setUserIndex3(-1);
        updateSingleAabb(move.body);
        movedBefore_.push_back(move.body);
    }
    moves_.clear();
    jolted_ = false;
}

bool SteppedWorld::jolts(const btVector3& linear, const btVector3& angular, const btVector3& nextLinear,
                         const btVector3& nextAngular) {
    // Starts and stops only: a body shaken back and forth changes its velocity at every step.
    const auto still = [](const btVector3& v, const btVector3& w) {
        return v.length2() < btScalar(0.01) && w.length2() < btScalar(0.0001);
    };
    if (!still(linear, angular) && !still(nextLinear, nextAngular)) return false;
    return (nextLinear - linear).length2() > kJoltSpeed * kJoltSpeed ||
           (nextAngular - angular).length2() > kJoltTurn * kJoltTurn;
}

void SteppedWorld::makeKinematic(btRigidBody& body) {
    body.setCollisionFlags((body.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                           btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_HAS_FRICTION_ANCHOR);
    body.forceActivationState(DISABLE_DEACTIVATION);
    m_nonStaticRigidBodies.push_back(&body);
}

void SteppedWorld::makeStatic(const std::vector<btRigidBody*>& bodies) {
    // One pass over Bullet's list of moving bodies, however many turn static: marked with both
    // flags, these are the only ones in it that have them (a rig's kinematic parts have both but,
    // added as static, are never in that list).
    for (btRigidBody* body : bodies) body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    int kept = 0;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (!(body->isStaticObject() && body->isKinematicObject())) m_nonStaticRigidBodies[kept++] = body;
    }
    m_nonStaticRigidBodies.resize(kept);
    for (btRigidBody* body : bodies) {
        body->setCollisionFlags(body->getCollisionFlags() &
                                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_HAS_FRICTION_ANCHOR));
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
        body->forceActivationState(ISLAND_SLEEPING);
    }
}

void SteppedWorld::removeRigidBody(btRigidBody* body) {
    if (const auto found = std::find(movedBefore_.begin(), movedBefore_.end(), body); found != movedBefore_.end()) {
        *found = movedBefore_.back();
        movedBefore_.pop_back();
    }
    if (const int slot = body->getUserIndex3(); slot >= 0) {
        moves_[static_cast<size_t>(slot)] = moves_.back();
        moves_[static_cast<size_t>(slot)].body->setUserIndex3(slot);
        moves_.pop_back();
        body->setUserIndex3(-1);
    }
    btDiscreteDynamicsWorld::removeRigidBody(body);
}

void SteppedWorld::followSlidingContacts(btPersistentManifold& manifold) {
    const btCollisionObject& a = *manifold.getBody0();
    const btCollisionObject& b = *manifold.getBody1();
    const bool aMoves = carried(a);
    if (aMoves == carried(b) || (aMoves ? b : a).isStaticOrKinematicObject()) return;
    const btTransform& frameA = a.getWorldTransform();
    const btTransform& frameB = b.getWorldTransform();
    // Within the breaking distance the points hold as friction anchors.
    const btScalar hold = manifold.getContactBreakingThreshold();
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        btManifoldPoint& point = manifold.getContactPoint(i);
        // Points made before the body moved hold as anchors too.
        point.m_contactPointFlags |= BT_CONTACT_FLAG_FRICTION_ANCHOR;
        const btVector3 onA = frameA(point.m_localPointA);
        const btVector3 onB = frameB(point.m_localPointB);
        const btVector3 apart = onA - onB;
        const btVector3 across = apart - point.m_normalWorldOnB * apart.dot(point.m_normalWorldOnB);
        if (across.length2() <= hold * hold) continue;
        if (aMoves) {
            point.m_localPointA = frameA.invXform(onA - across);
        } else {
            point.m_localPointB = frameB.invXform(onB + across);
        }
    }
}

void SteppedWorld::saveKinematicState(btScalar timeStep) {
    // A body that moved in the last step and stands in this one stops at once.
    for (btRigidBody* body : movedBefore_) {
        if (body->getUserIndex3() < 0 && jolts(body->getLinearVelocity(), body->getAngularVelocity(), btVector3(0, 0, 0),
                                               btVector3(0, 0, 0))) {
            jolted_ = true;
        }
    }
    // Bullet takes a kinematic body's velocity from its last frame to its frame now; the bodies
    // moved here are still where they were and take the velocity of their move.
    btDiscreteDynamicsWorld::saveKinematicState(timeStep);
    for (const KinematicMove& move : moves_) {
        move.body->setLinearVelocity(move.linear);
        move.body->setAngularVelocity(move.angular);
        move.body->setInterpolationLinearVelocity(move.linear);
        move.body->setInterpolationAngularVelocity(move.angular);
    }
}

void SteppedWorld::placeKinematic(btScalar share, btScalar dt) {
    for (const KinematicMove& move : moves_) {
        btTransform placed;
        btTransformUtil::integrateTransform(move.start, move.linear, move.angular, share * dt, placed);
        move.body->setWorldTransform(placed);
    }
}

void SteppedWorld::solveConstraints(btContactSolverInfo& solverInfo) {
    btDiscreteDynamicsWorld::solveConstraints(solverInfo);
    BoundedContactSolver::Stacked& stacked = solver_.stacked();
    if (stacked.empty()) return;
    const btScalar dt = solverInfo.m_timeStep;
    btContactSolverInfo info = solverInfo;
    info.m_timeStep = dt / static_cast<btScalar>(kSubSteps);
    if (jolted_) {
        info.m_numIterations = std::max(info.m_numIterations, kJoltIterations);
        info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
    }

    scaleImpulses(stacked.manifolds, btScalar(1) / static_cast<btScalar>(kSubSteps));
    for (int step = 0; step < kSubSteps; ++step) {
        if (step > 0) {
            placeKinematic(static_cast<btScalar>(step) / static_cast<btScalar>(kSubSteps), dt);
            collideStackedAgain();
        }
        solver_.solveStacked(info, getDebugDrawer(), m_dispatcher1);
        if (step + 1 == kSubSteps) break;
        for (btCollisionObject* object : stacked.bodies) {
            if (btRigidBody* body = simulatedBody(object)) {
                btTransform moved;
                body->predictIntegratedTransform(info.m_timeStep, moved);
                body->setWorldTransform(moved);
                body->updateInertiaTensor();
            }
        }
    }
    scaleImpulses(stacked.manifolds, static_cast<btScalar>(kSubSteps));
    for (btCollisionObject* object : stacked.bodies) {
        if (btRigidBody* body = simulatedBody(object)) subStepped_.push_back(body);
    }
}

void SteppedWorld::collideStackedAgain() {
    BoundedContactSolver::Stacked& stacked = solver_.stacked();
    btOverlappingPairCache* pairs = getBroadphase()->getOverlappingPairCache();
    // Each pair once, and only pairs the broad phase holds: the speculative manifolds of swept
    // bodies have none, and are not kept past the first sub-step. Pairs that do not touch yet
    // are looked at again too.
    stackedPairs_.clear();
    for (btPersistentManifold* manifold : stacked.manifolds) {
        btBroadphaseProxy* a = const_cast<btCollisionObject*>(manifold->getBody0())->getBroadphaseHandle();
        btBroadphaseProxy* b = const_cast<btCollisionObject*>(manifold->getBody1())->getBroadphaseHandle();
        if (!a || !b) continue;
        if (btBroadphasePair* pair = pairs->findPair(a, b); pair && pair->m_algorithm) stackedPairs_.push_back(pair);
    }
    std::sort(stackedPairs_.begin(), stackedPairs_.end());
    stackedPairs_.erase(std::unique(stackedPairs_.begin(), stackedPairs_.end()), stackedPairs_.end());
    auto& dispatcher = static_cast<btCollisionDispatcher&>(*m_dispatcher1);
    stacked.manifolds.clear();
    for (btBroadphasePair* pair : stackedPairs_) {
        if (pair->m_algorithm) {
            pairManifolds_.resizeNoInitialize(0);
            pair->m_algorithm->getAllContactManifolds(pairManifolds_);
            for (int i = 0; i < pairManifolds_.size(); ++i) followSlidingContacts(*pairManifolds_[i]);
        }
        dispatcher.getNearCallback()(*pair, dispatcher, getDispatchInfo());
        if (!pair->m_algorithm) continue;
        pairManifolds_.resizeNoInitialize(0);
        pair->m_algorithm->getAllContactManifolds(pairManifolds_);
        for (int i = 0; i < pairManifolds_.size(); ++i) {
            btPersistentManifold* manifold = pairManifolds_[i];
            if (!dispatcher.needsResponse(manifold->getBody0(), manifold->getBody1())) continue;
            // A pair that touches first in this sub-step takes a place, while there are places.
            if (manifold->getNumContacts() == 0 || solver_.admit(*manifold)) stacked.manifolds.push_back(manifold);
        }
    }
}

void SteppedWorld::integrateTransforms(btScalar timeStep) {
    // The bodies moved in sub-steps make their last one here: their velocities count for that
    // share of the step while Bullet moves them (and sweeps them, when they are fast).
    const auto subSteps = static_cast<btScalar>(kSubSteps);
    for (btRigidBody* body : subStepped_) {
        body->setLinearVelocity(body->getLinearVelocity() / subSteps);
        body->setAngularVelocity(body->getAngularVelocity() / subSteps);
    }
    btDiscreteDynamicsWorld::integrateTransforms(timeStep);
    for (btRigidBody* body : subStepped_) {
        body->setLinearVelocity(body->getLinearVelocity() * subSteps);
        body->setAngularVelocity(body->getAngularVelocity() * subSteps);
    }
    subStepped_.clear();
}

}  // namespace brivel
