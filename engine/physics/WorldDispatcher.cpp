#include "physics/WorldDispatcher.h"

namespace brivel {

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
