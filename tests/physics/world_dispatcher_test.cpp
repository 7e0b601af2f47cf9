// The number the world's dispatcher keeps for each contact manifold follows its manifold when
// Bullet moves manifolds about in its list.

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <btBulletCollisionCommon.h>

#include "physics/WorldDispatcher.h"

namespace brivel {
namespace {

TEST(WorldDispatcher, StampsFollowTheirManifoldsWhenOthersAreReleased) {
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
        EXPECT_EQ(dispatcher.stampOf(*manifolds.back()), 0u) << "a new manifold starts at 0";
        dispatcher.stampOf(*manifolds.back()) = 10u + static_cast<uint64_t>(i);
    }
    // Releasing from the middle, the end and the front moves the last manifold into each place.
    for (int released : {1, 4, 0}) {
        dispatcher.releaseManifold(manifolds[static_cast<size_t>(released)]);
        manifolds[static_cast<size_t>(released)] = nullptr;
        for (size_t i = 0; i < manifolds.size(); ++i) {
            if (manifolds[i]) {
                EXPECT_EQ(dispatcher.stampOf(*manifolds[i]), 10u + i) << "after releasing " << released;
            }
        }
    }
    EXPECT_EQ(dispatcher.getNumManifolds(), 2);
    btPersistentManifold* fresh = dispatcher.getNewManifold(objects[0].get(), objects[5].get());
    EXPECT_EQ(dispatcher.stampOf(*fresh), 0u) << "a manifold in a reused place starts at 0";
    for (btPersistentManifold* manifold : {manifolds[2], manifolds[3], fresh}) dispatcher.releaseManifold(manifold);
}

}  // namespace
}  // namespace brivel
