#pragma once
// The physics world's collision dispatcher (internal to the physics library).

#include <climits>
#include <cstdint>
#include <vector>

#include <btBulletCollisionCommon.h>

namespace brivel {

class BoundedPairCache;

// Bullet's dispatcher, which also looks at a pair of two resting static bodies once when one of
// them was just built or moved. A static sensor and a static part that overlap are such a pair:
// so sensors stay static bodies, which cost nothing while nothing moves, and still report what
// they overlap. It also keeps a record of each contact manifold for the contact solver: the order
// in which manifolds were made and whether one holds a place among the pairs solved.
//
// The part of a living character rig (a kinematic body) does not push a loose body that an
// anchored part holds against it: pushed with no limit between the two, the loose body went
// through the anchored part (a plank on the head of a character that a lift raises into a ceiling
// ended on the ceiling's top). The rig's part passes into it instead, as the character's capsule
// passes into a part that presses it.
class WorldDispatcher final : public btCollisionDispatcher {
public:
    struct ManifoldRecord {
        uint64_t serial = 0;     // 1 for the first manifold made, counting up
        uint64_t countedIn = 0;  // the last solve of the contact solver that counted it; 0 for none
        bool held = false;       // holds a place in the contact solver; false for a new manifold
    };

    using btCollisionDispatcher::btCollisionDispatcher;
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
    bool needsResponse(const btCollisionObject* a, const btCollisionObject* b) override;
    // The pair cache whose pairs needsResponse looks at; null for none. It must outlive its use.
    void setPairs(BoundedPairCache* pairs) { pairs_ = pairs; }
    btPersistentManifold* getNewManifold(const btCollisionObject* a, const btCollisionObject* b) override;
    void releaseManifold(btPersistentManifold* manifold) override;
    // Notes that a static body was built or moved since the last simulation step.
    void markMoved(btCollisionObject& body) const { body.setUserIndex2(pass_); }
    // Called after every simulation step.
    void nextPass() { pass_ = pass_ == INT32_MAX ? 1 : pass_ + 1; }
    // The record of a live manifold of this dispatcher.
    ManifoldRecord& recordOf(const btPersistentManifold& manifold) {
        return records_[static_cast<size_t>(manifold.m_index1a)];
    }

private:
    // Whether an anchored part touches the loose body, pushing it against the push of the rig's part.
    bool heldAgainst(const btCollisionObject& rig, const btCollisionObject& loose) const;

    BoundedPairCache* pairs_ = nullptr;
    int pass_ = 1;
    uint64_t manifoldsMade_ = 0;
    // By manifold index: Bullet fills a released manifold's place with its last one, and so
    // does releaseManifold here.
    std::vector<ManifoldRecord> records_;
};

}  // namespace brivel
