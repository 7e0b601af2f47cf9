// The record the world's dispatcher keeps for each contact manifold follows its manifold when
// Bullet moves manifolds about in its list.

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <btBulletCollisionCommon.h>

#include "physics/WorldDispatcher.h"

namespace brivel {
namespace {

TEST(WorldDispatcher, RecordsFollowTheirManifoldsWhenOthersAreReleased) {
    btDefaultCollisionConfiguration configuration;
    WorldDispatcher dispatcher(&configuration);
    btBoxShape box(btVector3(1, 1, 1));
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (int i = 0; i < 6; ++i) {
        objects.push_back(std::make_unique<btCollisionObject>());
        objects.back()->setCollisionShape(&box);
    }
    std::vector<btPersistentManifold*> manifolds;
    for (int i = 0; i < 5; ++i) {
        manifolds.push_back(dispatcher.getNewManifold(objects[i].get(), objects[i + 1].get()));
        EXPECT_EQ(dispatcher.recordOf(*manifolds.back()).serial, static_cast<uint64_t>(i) + 1) << "manifolds count up";
        EXPECT_FALSE(dispatcher.recordOf(*manifolds.back()).held) << "a new manifold holds no place";
        dispatcher.recordOf(*manifolds.back()).held = i % 2 == 0;
    }
    // Releasing from the middle, the end and the front moves the last manifold into each place.
    for (int released : {1, 4, 0}) {
        dispatcher.releaseManifold(manifolds[static_cast<size_t>(released)]);
        manifolds[static_cast<size_t>(released)] = nullptr;
        for (size_t i = 0; i < manifolds.size(); ++i) {
            if (manifolds[i]) {
                EXPECT_EQ(dispatcher.recordOf(*manifolds[i]).serial, i + 1) << "after releasing " << released;
                EXPECT_EQ(dispatcher.recordOf(*manifolds[i]).held, i % 2 == 0) << "after releasing " << released;
            }
        }
    }
    EXPECT_EQ(dispatcher.getNumManifolds(), 2);
    btPersistentManifold* fresh = dispatcher.getNewManifold(objects[0].get(), objects[5].get());
    EXPECT_EQ(dispatcher.recordOf(*fresh).serial, 6u) << "a manifold in a reused place is new";
    EXPECT_FALSE(dispatcher.recordOf(*fresh).held) << "a manifold in a reused place holds no place";
    for (btPersistentManifold* manifold : {manifolds[2], manifolds[3], fresh}) dispatcher.releaseManifold(manifold);
}

}  // namespace
}  // namespace brivel
