// The pair cache's list of each proxy's pairs stays what Bullet's pairs are through every way
// Bullet adds and removes them: new bodies, moves, the broad phase's clean-up, removals, bodies
// rebuilt (often at the address of the proxy just freed), the limit, and dropping all pairs.

#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <btBulletCollisionCommon.h>

#include "physics/BoundedPairCache.h"

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

namespace brivel {
namespace {

using ProxyPair = std::pair<const btBroadphaseProxy*, const btBroadphaseProxy*>;

struct CollisionScene {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    BoundedPairCache pairs;
    btDbvtBroadphase broadphase{&pairs};
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;  // those in the world

    explicit CollisionScene(size_t limit = 1 << 20) : pairs(limit) {}
    ~CollisionScene() {
        for (auto& object : objects) world.removeCollisionObject(object.get());
    }

    btCollisionObject* add(const btVector3& position, btScalar half = 1) {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(half, half, half)));
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shapes.back().get());
        object->getWorldTransform().setOrigin(position);
        world.addCollisionObject(object.get());
        objects.push_back(std::move(object));
        return objects.back().get();
    }
    void move(btCollisionObject* object, const btVector3& position) {
        object->getWorldTransform().setOrigin(position);
        world.updateSingleAabb(object);
    }
    void remove(size_t index) {
        world.removeCollisionObject(objects[index].get());
        objects.erase(objects.begin() + static_cast<long>(index));
    }
    // Removed and made again with another size, as the world rebuilds a part's body.
    btCollisionObject* rebuild(size_t index, btScalar half) {
        const btVector3 position = objects[index]->getWorldTransform().getOrigin();
        remove(index);
        return add(position, half);
    }
    // Bullet's own step of the broad phase (which drops pairs whose bounds parted) and of the
    // dispatcher (which makes the pairs' algorithms).
    void collide() { world.performDiscreteCollisionDetection(); }

    // Checks each live proxy's list against Bullet's pairs.
    void expectIndexMatchesPairs(const char* after) {
        std::map<const btBroadphaseProxy*, std::set<ProxyPair>> expected;
        const btBroadphasePairArray& all = pairs.getOverlappingPairArray();
        for (int i = 0; i < all.size(); ++i) {
            const ProxyPair key{all[i].m_pProxy0, all[i].m_pProxy1};
            expected[key.first].insert(key);
            expected[key.second].insert(key);
        }
        size_t listed = 0;
        for (const auto& object : objects) {
            const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
            std::set<ProxyPair> found;
            pairs.forEachPairOf(proxy, [&](btBroadphasePair& pair) {
                EXPECT_TRUE(pair.m_pProxy0 == proxy || pair.m_pProxy1 == proxy) << after;
                found.insert({pair.m_pProxy0, pair.m_pProxy1});
                ++listed;
            });
            EXPECT_EQ(found, expected[proxy]) << after;
        }
        // Each pair is listed once for each of its two proxies, and no list holds anything else.
        EXPECT_EQ(listed, 2 * static_cast<size_t>(all.size())) << after;
    }
};

btVector3 clusterSpot(int cluster, int i) { return btVector3(cluster * 100.0f + (i % 3) * 1.5f, (i / 3) * 1.5f, 0); }

TEST(BoundedPairCache, EachProxysPairsFollowBulletsAddsMovesRemovalsAndRebuilds) {
    CollisionScene scene;
    // Three clusters of overlapping boxes.
    for (int cluster = 0; cluster < 3; ++cluster) {
        for (int i = 0; i < 9; ++i) scene.add(clusterSpot(cluster, i));
    }
    scene.collide();
    ASSERT_GT(scene.pairs.getNumOverlappingPairs(), 40);
    scene.expectIndexMatchesPairs("adding");

    // Boxes carried from one cluster into another: new pairs at once, old ones dropped by the
    // broad phase's clean-up over the next steps, each removal moving Bullet's last pair.
    for (int i = 0; i < 5; ++i) scene.move(scene.objects[static_cast<size_t>(i)].get(), clusterSpot(2, i) + btVector3(0.5f, 0, 0));
    scene.expectIndexMatchesPairs("moving");
    for (int step = 0; step < 20; ++step) scene.collide();
    scene.expectIndexMatchesPairs("the clean-up");

    // Removals from the middle and the end of the world's list.
    scene.remove(scene.objects.size() - 1);
    scene.remove(10);
    scene.expectIndexMatchesPairs("removing");

    // Rebuilt bodies take new proxies, often at the address of the one just freed.
    const btBroadphaseProxy* old = scene.objects[12]->getBroadphaseHandle();
    bool reused = false;
    for (int round = 0; round < 6; ++round) {
        btCollisionObject* rebuilt = scene.rebuild(12, round % 2 == 0 ? 2.0f : 0.5f);
        reused = reused || rebuilt->getBroadphaseHandle() == old;
        scene.collide();
        scene.expectIndexMatchesPairs("rebuilding");
        old = rebuilt->getBroadphaseHandle();
        std::swap(scene.objects[12], scene.objects.back());
    }
#if !defined(__SANITIZE_ADDRESS__) && !__has_feature(address_sanitizer) && !defined(__SANITIZE_THREAD__) && \
    !__has_feature(thread_sanitizer)
    // The address and thread checkers hold freed memory back, so only other builds reuse an address.
    EXPECT_TRUE(reused) << "no proxy was made at a freed one's address: the case is not covered";
#else
    (void)reused;
#endif
}

TEST(BoundedPairCache, RandomWorkKeepsTheIndexRight) {
    CollisionScene scene;
    std::mt19937 random(131);
    std::uniform_real_distribution<float> spot(0, 12);
    for (int i = 0; i < 40; ++i) scene.add(btVector3(spot(random), spot(random), 0));
    for (int round = 0; round < 300; ++round) {
        const size_t index = random() % scene.objects.size();
        switch (random() % 4) {
            case 0:
                scene.move(scene.objects[index].get(), btVector3(spot(random), spot(random), 0));
                break;
            case 1:
                scene.rebuild(index, random() % 2 == 0 ? 1.5f : 0.7f);
                break;
            case 2:
                if (scene.objects.size() > 20) scene.remove(index);
                break;
            default:
                scene.add(btVector3(spot(random), spot(random), 0));
        }
        if (round % 3 == 0) scene.collide();
        scene.expectIndexMatchesPairs("random work");
        if (HasFailure()) FAIL() << "at round " << round;
    }
}

TEST(BoundedPairCache, CleaningAProxyFreesTheAlgorithmsOfItsOwnPairsOnly) {
    CollisionScene scene;
    for (int i = 0; i < 9; ++i) scene.add(clusterSpot(0, i));
    scene.collide();
    btBroadphaseProxy* cleaned = scene.objects[4]->getBroadphaseHandle();
    scene.pairs.cleanProxyFromPairs(cleaned, &scene.dispatcher);
    const btBroadphasePairArray& all = scene.pairs.getOverlappingPairArray();
    int own = 0;
    for (int i = 0; i < all.size(); ++i) {
        const bool mine = all[i].m_pProxy0 == cleaned || all[i].m_pProxy1 == cleaned;
        own += mine;
        EXPECT_EQ(all[i].m_algorithm == nullptr, mine);
    }
    EXPECT_EQ(own, 8) << "the middle box overlaps the eight others";
    scene.expectIndexMatchesPairs("cleaning");
}

TEST(BoundedPairCache, PairsRefusedAtTheLimitAreInNoList) {
    CollisionScene scene(10);
    for (int i = 0; i < 9; ++i) scene.add(clusterSpot(0, i));
    EXPECT_EQ(scene.pairs.getNumOverlappingPairs(), 10);
    EXPECT_TRUE(scene.pairs.limitMet());
    scene.expectIndexMatchesPairs("the limit");
    // Room made by a removal is taken by the next pair offered.
    scene.remove(0);
    scene.add(clusterSpot(0, 0));
    EXPECT_EQ(scene.pairs.getNumOverlappingPairs(), 10);
    scene.expectIndexMatchesPairs("a removal at the limit");
}

TEST(BoundedPairCache, DroppingAllPairsEmptiesEveryListAndTheCacheWorksOn) {
    CollisionScene scene;
    for (int i = 0; i < 9; ++i) scene.add(clusterSpot(0, i));
    scene.collide();
    const int before = scene.pairs.getNumOverlappingPairs();
    scene.pairs.removeAllPairs(&scene.dispatcher);
    EXPECT_EQ(scene.pairs.getNumOverlappingPairs(), 0);
    EXPECT_EQ(scene.dispatcher.getNumManifolds(), 0) << "the pairs' algorithms and manifolds are freed";
    scene.expectIndexMatchesPairs("dropping all pairs");
    // The broad phase offers the pairs again once their boxes move.
    for (const auto& object : scene.objects) scene.move(object.get(), object->getWorldTransform().getOrigin() + btVector3(0.1f, 0, 0));
    EXPECT_EQ(scene.pairs.getNumOverlappingPairs(), before);
    scene.collide();
    scene.expectIndexMatchesPairs("adding again");
    while (!scene.objects.empty()) scene.remove(0);
    EXPECT_EQ(scene.pairs.getNumOverlappingPairs(), 0);
}

}  // namespace
}  // namespace brivel
