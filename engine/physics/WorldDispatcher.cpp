#include "physics/WorldDispatcher.h"

#include "physics/BoundedPairCache.h"
#include "physics/CollisionLayers.h"

namespace brivel {

namespace {

// Contact points this close count as touching.
constexpr btScalar kTouching = 0.01f;
// Pushes this far from opposite (their directions' dot product below it) hold a body between them.
constexpr btScalar kOpposite = -0.5f;

bool isRigPart(const btCollisionObject& body) {
    const btBroadphaseProxy* proxy = body.getBroadphaseHandle();
    return body.isKinematicObject() && proxy &&
           (proxy->m_collisionFilterGroup & (1 << static_cast<int>(ObjectLayer::Rig))) != 0;
}

}  // namespace

bool WorldDispatcher::needsResponse(const btCollisionObject* a, const btCollisionObject* b) {
    if (!btCollisionDispatcher::needsResponse(a, b)) return false;
    if (isRigPart(*a) && !b->isStaticOrKinematicObject()) return !heldAgainst(*a, *b);
    if (isRigPart(*b) && !a->isStaticOrKinematicObject()) return !heldAgainst(*b, *a);
    return true;
}

bool WorldDispatcher::heldAgainst(const btCollisionObject& rig, const btCollisionObject& loose) const {
    if (!pairs_ || !loose.getBroadphaseHandle()) return false;
    // The pushes on the loose body at its touching points: by the rig's part, and by anchored parts.
    btAlignedObjectArray<btVector3> byRig, byAnchored;
    btManifoldArray manifolds;
    pairs_->forEachPairOf(loose.getBroadphaseHandle(), [&](btBroadphasePair& pair) {
        if (!pair.m_algorithm) return;
        manifolds.resizeNoInitialize(0);
        pair.m_algorithm->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m) {
            const btPersistentManifold& manifold = *manifolds[m];
            const bool first = manifold.getBody0() == &loose;
            const btCollisionObject& other = *(first ? manifold.getBody1() : manifold.getBody0());
            const bool anchored = other.isStaticOrKinematicObject() && other.hasContactResponse() && !isRigPart(other);
            if (&other != &rig && !anchored) continue;
            for (int p = 0; p < manifold.getNumContacts(); ++p) {
                const btManifoldPoint& point = manifold.getContactPoint(p);
                if (point.getDistance() > kTouching) continue;
                // The normal on body 1 points towards body 0.
                const btVector3 push = first ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
                (&other == &rig ? byRig : byAnchored).push_back(push);
            }
        }
    });
    for (int r = 0; r < byRig.size(); ++r) {
        for (int h = 0; h < byAnchored.size(); ++h) {
            if (byRig[r].dot(byAnchored[h]) < kOpposite) return true;
        }
    }
    return false;
}

bool WorldDispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
    if (btCollisionDispatcher::needsCollision(a, b)) return true;
    if (!a->isStaticObject() || !b->isStaticObject() || !a->checkCollideWith(b) || !b->checkCollideWith(a)) return false;
    // Two static bodies only pair up when one of them is a sensor (the layer filter sees to
    // that); their contact holds until one of them is built or moved again.
    return a->getUserIndex2() == pass_ || b->getUserIndex2() == pass_;
}

btPersistentManifold* WorldDispatcher::getNewManifold(const btCollisionObject* a, const btCollisionObject* b) {
    btPersistentManifold* manifold = btCollisionDispatcher::getNewManifold(a, b);
    records_.resize(static_cast<size_t>(getNumManifolds()));
    recordOf(*manifold) = ManifoldRecord{++manifoldsMade_, 0, false};
    return manifold;
}

void WorldDispatcher::releaseManifold(btPersistentManifold* manifold) {
    const auto index = static_cast<size_t>(manifold->m_index1a);
    records_[index] = records_.back();
    btCollisionDispatcher::releaseManifold(manifold);
    records_.pop_back();
}

}  // namespace brivel
