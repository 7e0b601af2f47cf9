#include "physics/SteppedWorld.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <BulletCollision/CollisionDispatch/btBoxBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereSphereCollisionAlgorithm.h>
#include <LinearMath/btTransformUtil.h>

#include "physics/IslandThreads.h"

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

// The points on the moving body of a manifold with a kinematic body that a script moves follow
// its slide under the simulated body.
void followSlide(btPersistentManifold& manifold) {
    const btCollisionObject& a = *manifold.getBody0();
    const btCollisionObject& b = *manifold.getBody1();
    const bool aMoves = SteppedWorld::movedByScript(a);
    if (aMoves == SteppedWorld::movedByScript(b) || (aMoves ? b : a).isStaticOrKinematicObject()) return;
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

btRigidBody* simulatedBody(btCollisionObject* object) {
    btRigidBody* body = btRigidBody::upcast(object);
    return body && !body->isStaticOrKinematicObject() && body->isActive() ? body : nullptr;
}

// The island tag of a stacked manifold or constraint: that of its simulated body.
int stackedTag(const btCollisionObject& a, const btCollisionObject& b) {
    return a.isStaticOrKinematicObject() ? b.getIslandTag() : a.getIslandTag();
}

// Whether the pair's narrow phase only updates the manifold it holds: so of boxes and balls.
// Others (hulls, cylinders, meshes) may make or free manifolds and algorithms from the
// dispatcher's pools, or bump Bullet's global counters, and are found again on one thread.
bool keepsItsManifolds(const btBroadphasePair* pair) {
    btCollisionAlgorithm* algorithm = pair->m_algorithm;
    return dynamic_cast<btBoxBoxCollisionAlgorithm*>(algorithm) || dynamic_cast<btSphereBoxCollisionAlgorithm*>(algorithm) ||
           dynamic_cast<btSphereSphereCollisionAlgorithm*>(algorithm);
}

// Bullet's split-impulse row without its global counter, which threads would race on.
btScalar resolveSplitPenetration(btSolverBody& bodyA, btSolverBody& bodyB, const btSolverConstraint& c) {
    if (!c.m_rhsPenetration) return 0;
    btScalar deltaImpulse = c.m_rhsPenetration - btScalar(c.m_appliedPushImpulse) * c.m_cfm;
    const btScalar deltaVel1Dotn = c.m_contactNormal1.dot(bodyA.internalGetPushVelocity()) +
                                   c.m_relpos1CrossNormal.dot(bodyA.internalGetTurnVelocity());
    const btScalar deltaVel2Dotn = c.m_contactNormal2.dot(bodyB.internalGetPushVelocity()) +
                                   c.m_relpos2CrossNormal.dot(bodyB.internalGetTurnVelocity());
    deltaImpulse -= deltaVel1Dotn * c.m_jacDiagABInv;
    deltaImpulse -= deltaVel2Dotn * c.m_jacDiagABInv;
    const btScalar sum = btScalar(c.m_appliedPushImpulse) + deltaImpulse;
    if (sum < c.m_lowerLimit) {
        deltaImpulse = c.m_lowerLimit - c.m_appliedPushImpulse;
        c.m_appliedPushImpulse = c.m_lowerLimit;
    } else {
        c.m_appliedPushImpulse = sum;
    }
    bodyA.internalApplyPushImpulse(c.m_contactNormal1 * bodyA.internalGetInvMass(), c.m_angularComponentA, deltaImpulse);
    bodyB.internalApplyPushImpulse(c.m_contactNormal2 * bodyB.internalGetInvMass(), c.m_angularComponentB, deltaImpulse);
    return deltaImpulse * (btScalar(1) / c.m_jacDiagABInv);
}

// The solver of one thread: Bullet's, which keeps its work of a solve in the object.
class GroupSolver final : public btSequentialImpulseConstraintSolver {
public:
    GroupSolver() { m_resolveSplitPenetrationImpulse = resolveSplitPenetration; }
};

}  // namespace

struct SteppedWorld::Scratch {
    GroupSolver solver;
    btManifoldArray pairManifolds;
    std::vector<btPersistentManifold*> chosen;
};

SteppedWorld::SteppedWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, BoundedContactSolver* solver,
                           btCollisionConfiguration* configuration)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), solver_(*solver) {
    solver_.setKeepStacked(true);
}

SteppedWorld::~SteppedWorld() = default;

void SteppedWorld::setThreads(unsigned threads) {
    threadCount_ = threads > 0 ? threads : IslandThreads::machineThreads();
    threads_.reset();
}

void SteppedWorld::moveKinematic(btRigidBody& body, const btTransform& target, btScalar dt) {
    const int slot = body.getUserIndex3();
    // Moved twice in one step, it moves from where the step started.
    const btTransform start = slot >= 0 ? moves_[static_cast<size_t>(slot)].start : body.getWorldTransform();
    KinematicMove move{&body, start, target, btVector3(0, 0, 0), btVector3(0, 0, 0)};
    btTransformUtil::calculateVelocity(start, target, dt, move.linear, move.angular);
    // Its velocity of the last step, where it moved then too.
    if (jolts(body.getLinearVelocity(), body.getAngularVelocity(), move.linear, move.angular)) jolting_.push_back(&body);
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
    jolting_.clear();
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

void SteppedWorld::followSlidingContacts(btBroadphasePair& pair, btManifoldArray& scratch) {
    if (!pair.m_algorithm) return;
    const auto& a = *static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto& b = *static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!movedByScript(a) && !movedByScript(b)) return;
    scratch.resizeNoInitialize(0);
    pair.m_algorithm->getAllContactManifolds(scratch);
    for (int i = 0; i < scratch.size(); ++i) followSlide(*scratch[i]);
}

void SteppedWorld::saveKinematicState(btScalar timeStep) {
    // A body that moved in the last step and stands in this one stops at once.
    for (btRigidBody* body : movedBefore_) {
        if (body->getUserIndex3() < 0 && jolts(body->getLinearVelocity(), body->getAngularVelocity(), btVector3(0, 0, 0),
                                               btVector3(0, 0, 0))) {
            jolting_.push_back(body);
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

void SteppedWorld::Group::clear() {
    bodies.clear();
    manifolds.clear();
    constraints.clear();
    pairs.clear();
    threadedPairs = 0;
    taken = 0;
    counted = 0;
    jolted = false;
    carried = false;
}

int SteppedWorld::islandIndex(int tag) {
    const auto [entry, fresh] = islandIndex_.emplace(tag, static_cast<int>(unions_.size()));
    if (fresh) unions_.push_back(entry->second);
    return entry->second;
}

SteppedWorld::Group& SteppedWorld::groupOfTag(int tag) {
    return groups_[static_cast<size_t>(groupOf_[static_cast<size_t>(islandIndex_.at(tag))])];
}

int SteppedWorld::unionRoot(int island) {
    while (unions_[static_cast<size_t>(island)] != island) {
        island = unions_[static_cast<size_t>(island)] = unions_[static_cast<size_t>(unions_[static_cast<size_t>(island)])];
    }
    return island;
}

size_t SteppedWorld::formGroups() {
    BoundedContactSolver::Stacked& stacked = solver_.stacked();
    // Islands numbered in the order they come; islands that touch the same kinematic body join
    // one group (the solver writes to the kinematic bodies it meets).
    islandIndex_.clear();
    unions_.clear();
    for (btCollisionObject* body : stacked.bodies) islandIndex(body->getIslandTag());
    kinematicIsland_.clear();
    for (btPersistentManifold* manifold : stacked.manifolds) {
        const btCollisionObject* a = manifold->getBody0();
        const btCollisionObject* b = manifold->getBody1();
        const int island = islandIndex(stackedTag(*a, *b));
        for (const btCollisionObject* body : {a, b}) {
            if (!body->isKinematicObject()) continue;
            const auto [entry, fresh] = kinematicIsland_.emplace(body, island);
            if (!fresh) unions_[static_cast<size_t>(unionRoot(entry->second))] = unionRoot(island);
        }
    }
    // Groups in the order of their first island.
    groupOf_.assign(unions_.size(), -1);
    groupCount_ = 0;
    for (size_t i = 0; i < unions_.size(); ++i) {
        const auto root = static_cast<size_t>(unionRoot(static_cast<int>(i)));
        if (groupOf_[root] < 0) groupOf_[root] = static_cast<int>(groupCount_++);
        groupOf_[i] = groupOf_[root];
    }
    if (groups_.size() < groupCount_) groups_.resize(groupCount_);
    for (size_t g = 0; g < groupCount_; ++g) groups_[g].clear();
    for (btCollisionObject* body : stacked.bodies) groupOfTag(body->getIslandTag()).bodies.push_back(body);
    for (btTypedConstraint* constraint : stacked.constraints) {
        groupOfTag(stackedTag(constraint->getRigidBodyA(), constraint->getRigidBodyB())).constraints.push_back(constraint);
    }
    btOverlappingPairCache* pairs = getBroadphase()->getOverlappingPairCache();
    for (btPersistentManifold* manifold : stacked.manifolds) {
        Group& group = groupOfTag(stackedTag(*manifold->getBody0(), *manifold->getBody1()));
        group.manifolds.push_back(manifold);
        group.carried = group.carried || movedByScript(*manifold->getBody0()) || movedByScript(*manifold->getBody1());
        // Only pairs the broad phase holds are found again: the speculative manifolds of swept
        // bodies have none, and count in the first sub-step only. Pairs that do not touch yet
        // are looked at again too.
        btBroadphaseProxy* a = const_cast<btCollisionObject*>(manifold->getBody0())->getBroadphaseHandle();
        btBroadphaseProxy* b = const_cast<btCollisionObject*>(manifold->getBody1())->getBroadphaseHandle();
        if (!a || !b) continue;
        if (btBroadphasePair* pair = pairs->findPair(a, b); pair && pair->m_algorithm) group.pairs.push_back(pair);
    }
    size_t unheld = 0;
    auto& dispatcher = static_cast<btCollisionDispatcher&>(*m_dispatcher1);
    for (size_t g = 0; g < groupCount_; ++g) {
        std::vector<btBroadphasePair*>& list = groups_[g].pairs;
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        const auto threaded = std::stable_partition(list.begin(), list.end(), keepsItsManifolds);
        groups_[g].threadedPairs = static_cast<size_t>(threaded - list.begin());
        for (auto pair = list.begin(); pair != threaded; ++pair) {
            pairManifolds_.resizeNoInitialize(0);
            (*pair)->m_algorithm->getAllContactManifolds(pairManifolds_);
            for (int i = 0; i < pairManifolds_.size(); ++i) {
                const btPersistentManifold& manifold = *pairManifolds_[i];
                if (dispatcher.needsResponse(manifold.getBody0(), manifold.getBody1()) && !solver_.holdsPlace(manifold)) {
                    ++unheld;
                }
            }
        }
    }
    return unheld;
}

int SteppedWorld::subStepsFor(int depth) {
    // Columns of bricks placed up to 0.02 studs off their places stood for 10 s (no part moved a
    // tenth of a stud, 10 of 10 placements) solved once a step up to 2 bricks high, in 2 sub-steps
    // 3 high and in 3 sub-steps up to 5 high; 6 high, 1 of 10 tipped over in 3 (docs/physics.md).
    // Two high take 2 all the same: solved once, what lands on a part presses it further into
    // its floor.
    if (depth <= 1) return 1;
    if (depth <= 3) return 2;
    if (depth <= 5) return 3;
    return kSubSteps;
}

void SteppedWorld::chooseSubSteps() {
    // How many bodies a group stacks: its height over that of its flattest body, from their
    // bounds (which the broad phase widens by the contact threshold on each side). Bounds, not
    // contacts, so that a contact lost for a moment does not make a tall stack look short.
    const btScalar widening = 2 * gContactBreakingThreshold;
    for (size_t g = 0; g < groupCount_; ++g) {
        Group& group = groups_[g];
        btScalar low = BT_LARGE_FLOAT, high = -BT_LARGE_FLOAT, flattest = BT_LARGE_FLOAT;
        for (const btCollisionObject* body : group.bodies) {
            const btBroadphaseProxy* proxy = body->getBroadphaseHandle();
            if (!proxy) continue;
            low = std::min(low, proxy->m_aabbMin.y());
            high = std::max(high, proxy->m_aabbMax.y());
            flattest = std::min(flattest, proxy->m_aabbMax.y() - proxy->m_aabbMin.y() - widening);
        }
        const btScalar stacked = flattest > 0 && high > low ? (high - low - widening) / flattest : 1;
        group.subSteps = group.constraints.empty() ? subStepsFor(static_cast<int>(std::ceil(stacked - 0.05f))) : kSubSteps;
    }
    // A body resting on a much lighter one, or on a kinematic body that moves in this
    // step (a lift: its moves are followed sub-step by sub-step), takes every sub-step; one that a
    // kinematic body jolts, with kJoltIterations.
    for (const btPersistentManifold* manifold : solver_.stacked().manifolds) {
        const btRigidBody* a = btRigidBody::upcast(manifold->getBody0());
        const btRigidBody* b = btRigidBody::upcast(manifold->getBody1());
        if (manifold->getNumContacts() > 0 && a && b && (a->isKinematicObject() || b->isKinematicObject())) {
            Group& group = groupOfTag(stackedTag(*a, *b));
            const btRigidBody* kinematic = a->isKinematicObject() ? a : b;
            if (kinematic->getUserIndex3() >= 0) group.subSteps = kSubSteps;
            if (std::find(jolting_.begin(), jolting_.end(), kinematic) != jolting_.end()) {
                group.subSteps = kSubSteps;
                group.jolted = true;
            }
            continue;
        }
        if (manifold->getNumContacts() == 0 || !a || !b || a->isStaticOrKinematicObject() || b->isStaticOrKinematicObject()) {
            continue;
        }
        // Heavier on lighter: the normal, from the manifold's second body to its first, points up
        // from the lighter to the heavier. A light part on or beside a heavy one stands in fewer.
        const btScalar up = manifold->getContactPoint(0).m_normalWorldOnB.y();
        if ((a->getInvMass() * kMassRatio < b->getInvMass() && up > kRestingOn) ||
            (b->getInvMass() * kMassRatio < a->getInvMass() && up < -kRestingOn)) {
            groupOfTag(a->getIslandTag()).subSteps = kSubSteps;
        }
    }
}

void SteppedWorld::collideSharedPairs(int step) {
    auto& dispatcher = static_cast<btCollisionDispatcher&>(*m_dispatcher1);
    for (size_t g = 0; g < groupCount_; ++g) {
        const Group& group = groups_[g];
        if (!group.stepsAt(step)) continue;
        for (size_t p = group.threadedPairs; p < group.pairs.size(); ++p) {
            btBroadphasePair& pair = *group.pairs[p];
            if (group.carried) followSlidingContacts(pair, pairManifolds_);
            dispatcher.getNearCallback()(pair, dispatcher, getDispatchInfo());
            if (!pair.m_algorithm) continue;
            pairManifolds_.resizeNoInitialize(0);
            pair.m_algorithm->getAllContactManifolds(pairManifolds_);
            for (int i = 0; i < pairManifolds_.size(); ++i) {
                btPersistentManifold& manifold = *pairManifolds_[i];
                // A pair that touches first in this sub-step takes a place, while there are places.
                if (manifold.getNumContacts() > 0 && dispatcher.needsResponse(manifold.getBody0(), manifold.getBody1())) {
                    solver_.admit(manifold);
                }
            }
        }
    }
}

void SteppedWorld::subStep(Group& group, int step, unsigned slot, const btContactSolverInfo& info, bool collide) {
    // `info` is of the whole step.
    Scratch& scratch = *scratch_[slot];
    auto& dispatcher = static_cast<btCollisionDispatcher&>(*m_dispatcher1);
    if (step > 0) {
        for (size_t p = 0; collide && p < group.threadedPairs; ++p) {
            if (group.carried) followSlidingContacts(*group.pairs[p], scratch.pairManifolds);
            dispatcher.getNearCallback()(*group.pairs[p], dispatcher, getDispatchInfo());
        }
        group.manifolds.clear();
        for (size_t p = 0; p < group.pairs.size(); ++p) {
            btCollisionAlgorithm* algorithm = group.pairs[p]->m_algorithm;
            if (!algorithm) continue;
            scratch.pairManifolds.resizeNoInitialize(0);
            algorithm->getAllContactManifolds(scratch.pairManifolds);
            for (int i = 0; i < scratch.pairManifolds.size(); ++i) {
                btPersistentManifold* manifold = scratch.pairManifolds[i];
                if (!dispatcher.needsResponse(manifold->getBody0(), manifold->getBody1())) continue;
                // A pair that touches first in this sub-step takes a place: from the reserve, or,
                // without one (on the calling thread alone), while places are left. The pairs
                // found again on the calling thread took theirs there.
                if (manifold->getNumContacts() > 0 && p < group.threadedPairs) {
                    if (reserved_) {
                        if (solver_.takeReserved(*manifold)) ++group.taken;
                    } else {
                        solver_.admit(*manifold);
                    }
                }
                group.manifolds.push_back(manifold);
            }
        }
    } else {
        scaleImpulses(group.manifolds, btScalar(1) / static_cast<btScalar>(group.subSteps));
    }
    btContactSolverInfo own = info;
    own.m_timeStep = info.m_timeStep / static_cast<btScalar>(group.subSteps);
    if (group.jolted) {
        own.m_numIterations = std::max(own.m_numIterations, kJoltIterations);
        own.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
    }
    btPersistentManifold** manifolds = group.manifolds.data();
    auto count = static_cast<int>(group.manifolds.size());
    group.counted += solver_.keepHeld(manifolds, count, scratch.chosen);
    scratch.solver.setRandSeed(0);
    scratch.solver.solveGroup(group.bodies.data(), static_cast<int>(group.bodies.size()), manifolds, count,
                              group.constraints.data(), static_cast<int>(group.constraints.size()), own, nullptr,
                              m_dispatcher1);
    if (step + 1 == group.subSteps) {
        scaleImpulses(group.manifolds, static_cast<btScalar>(group.subSteps));
        return;
    }
    for (btCollisionObject* object : group.bodies) {
        if (btRigidBody* body = simulatedBody(object)) {
            btTransform moved;
            body->predictIntegratedTransform(own.m_timeStep, moved);
            body->setWorldTransform(moved);
            body->updateInertiaTensor();
        }
    }
}

void SteppedWorld::solveConstraints(btContactSolverInfo& solverInfo) {
    btDiscreteDynamicsWorld::solveConstraints(solverInfo);
    if (solver_.stacked().empty()) return;
    const btScalar dt = solverInfo.m_timeStep;
    // The places of pairs that touch first in a sub-step are reserved up front, when enough are
    // left; without them, every group is solved on this thread, in order.
    const size_t unheld = formGroups();
    chooseSubSteps();
    reserved_ = solver_.reserve(unheld);
    size_t work = 0;  // manifolds solved, counted once a sub-step
    bool shared = false;
    for (size_t g = 0; g < groupCount_; ++g) {
        const Group& group = groups_[g];
        work += group.manifolds.size() * static_cast<size_t>(group.subSteps);
        shared = shared || (group.subSteps > 1 && group.threadedPairs < group.pairs.size());
    }
    unsigned threads = 1;
    if (reserved_ && threadCount_ > 1 && work >= kThreadedManifolds) {
        if (!threads_) threads_ = std::make_unique<IslandThreads>(threadCount_);
        threads = threads_->threads();
    }
    while (scratch_.size() < threads) scratch_.push_back(std::make_unique<Scratch>());
    // Groups by their work, largest first, so that the threads finish together; the order does
    // not change what each computes.
    const auto workOf = [this](size_t g) { return groups_[g].manifolds.size() * static_cast<size_t>(groups_[g].subSteps); };
    order_.resize(groupCount_);
    for (size_t g = 0; g < groupCount_; ++g) order_[g] = g;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t x, size_t y) { return workOf(x) > workOf(y); });
    const auto forEach = [&](size_t tasks, const std::function<void(size_t, unsigned)>& task) {
        if (threads > 1) {
            threads_->run(tasks, task);
        } else {
            for (size_t i = 0; i < tasks; ++i) task(i, 0);
        }
    };
    if (moves_.empty() && !shared && workOf(order_[0]) * threads <= work) {
        // Nothing to do between sub-steps on this thread, and no group takes more than a thread's
        // share: each group makes all its sub-steps at once.
        forEach(groupCount_, [&](size_t index, unsigned slot) {
            Group& group = groups_[order_[index]];
            for (int step = 0; step < group.subSteps; ++step) subStep(group, step, slot, solverInfo, true);
        });
    } else {
        // Sub-step by sub-step: the contacts of all groups are found again together, in slices
        // of pairs (so that a large group is not left to one thread), then each group is solved.
        // A group of fewer sub-steps makes its own at every (kSubSteps / its sub-steps)th.
        auto& dispatcher = static_cast<btCollisionDispatcher&>(*m_dispatcher1);
        for (int step = 0; step < kSubSteps; ++step) {
            active_.clear();
            for (size_t g : order_) {
                if (groups_[g].stepsAt(step)) active_.push_back(g);
            }
            if (step > 0) {
                placeKinematic(static_cast<btScalar>(step) / static_cast<btScalar>(kSubSteps), dt);
                threadedPairs_.clear();
                size_t carriedPairs = 0;
                for (const bool carrying : {true, false}) {
                    for (size_t g : active_) {
                        const Group& group = groups_[g];
                        if (group.carried != carrying) continue;
                        threadedPairs_.insert(threadedPairs_.end(), group.pairs.begin(),
                                              group.pairs.begin() + static_cast<std::ptrdiff_t>(group.threadedPairs));
                    }
                    if (carrying) carriedPairs = threadedPairs_.size();
                }
                forEach((threadedPairs_.size() + kPairsASlice - 1) / kPairsASlice, [&](size_t slice, unsigned slot) {
                    const size_t end = std::min(threadedPairs_.size(), (slice + 1) * kPairsASlice);
                    for (size_t p = slice * kPairsASlice; p < end; ++p) {
                        if (p < carriedPairs) followSlidingContacts(*threadedPairs_[p], scratch_[slot]->pairManifolds);
                        dispatcher.getNearCallback()(*threadedPairs_[p], dispatcher, getDispatchInfo());
                    }
                });
                collideSharedPairs(step);
            }
            forEach(active_.size(), [&](size_t index, unsigned slot) {
                Group& group = groups_[active_[index]];
                subStep(group, step * group.subSteps / kSubSteps, slot, solverInfo, false);
            });
        }
    }
    size_t taken = 0;
    for (size_t g = 0; g < groupCount_; ++g) {
        const Group& group = groups_[g];
        taken += group.taken;
        solver_.addSolved(group.counted);
        for (btCollisionObject* object : group.bodies) {
            if (btRigidBody* body = simulatedBody(object)) subStepped_.emplace_back(body, group.subSteps);
        }
    }
    if (reserved_) solver_.unreserve(unheld - taken);
}

void SteppedWorld::integrateTransforms(btScalar timeStep) {
    // Bodies fast enough to sweep their motion sweep it against a world that stands still; a
    // kinematic body in their way moves with them (a brick on a lift going down would stop where
    // the lift was and ride a step's travel above it), so the sweeps pass through those, whose
    // contacts the solver has already held.
    for (const KinematicMove& move : moves_) {
        move.body->setCollisionFlags(move.body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    // The bodies moved in sub-steps make their last one here: their velocities count for that
    // share of the step while Bullet moves them (and sweeps them, when they are fast).
    for (const auto& [body, subSteps] : subStepped_) {
        body->setLinearVelocity(body->getLinearVelocity() / static_cast<btScalar>(subSteps));
        body->setAngularVelocity(body->getAngularVelocity() / static_cast<btScalar>(subSteps));
    }
    btDiscreteDynamicsWorld::integrateTransforms(timeStep);
    for (const KinematicMove& move : moves_) {
        move.body->setCollisionFlags(move.body->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    for (const auto& [body, subSteps] : subStepped_) {
        body->setLinearVelocity(body->getLinearVelocity() * static_cast<btScalar>(subSteps));
        body->setAngularVelocity(body->getAngularVelocity() * static_cast<btScalar>(subSteps));
    }
    subStepped_.clear();
}

}  // namespace brivel
