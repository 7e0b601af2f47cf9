#pragma once
// The physics world's collision dispatcher (internal to the physics library).

#include <climits>
#include <cstdint>
#include <vector>

#include <btBulletCollisionCommon.h>

namespace brivel {

// Bullet's dispatcher, which also looks at a pair of two resting static bodies once when one of
// them was just built or moved. A static sensor and a static part that overlap are such a pair:
// so sensors stay static bodies, which cost nothing while nothing moves, and still report what
// they overlap. It also keeps a number for each contact manifold, which the contact solver uses
// to remember which manifolds it solved.
class WorldDispatcher final : public btCollisionDispatcher {
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
    btPersistentManifold* getNewManifold(const btCollisionObject* a, const btCollisionObject* b) override;
    void releaseManifold(btPersistentManifold* manifold) override;
    // Notes that a static body was built or moved since the last simulation step.
    void markMoved(btCollisionObject& body) const { body.setUserIndex2(pass_); }
    // Called after every simulation step.
    void nextPass() { pass_ = pass_ == INT32_MAX ? 1 : pass_ + 1; }
    // The number kept for a live manifold of this dispatcher; 0 for a new one.
    uint64_t& stampOf(const btPersistentManifold& manifold) { return stamps_[static_cast<size_t>(manifold.m_index1a)]; }

private:
    int pass_ = 1;
    // By manifold index: Bullet fills a released manifold's place with its last one, and so
    // does releaseManifold here.
    std::vector<uint64_t> stamps_;
};

}  // namespace brivel
