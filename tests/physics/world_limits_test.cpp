// The world's limits on body pairs and solved contacts: scenes past them step on with the counts
// at the limits, warn once, and keep the same pairs from step to step; scenes below them do not
// notice them.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Log.h"
#include "physics_test_support.h"

namespace brivel {
namespace {

using testing::PhysicsScene;

constexpr size_t kMaxPairs = PhysicsWorld::kMaxBodyPairs;
constexpr size_t kMaxContacts = PhysicsWorld::kMaxSolvedContacts;

// Counts the world's warnings while alive.
struct PhysicsWarnings {
    int pairLimit = 0, contactLimit = 0, other = 0;
    PhysicsWarnings() {
        Log::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            if (level != LogLevel::Warn || category != "Physics") return;
            if (message.starts_with("Body pair limit reached")) {
                ++pairLimit;
            } else if (message.starts_with("Contact limit reached")) {
                ++contactLimit;
            } else {
                ++other;
            }
        });
    }
    ~PhysicsWarnings() { Log::setSink({}); }
};

// A part made with its flags set before it enters the Workspace.
std::shared_ptr<Part> addPart(PhysicsScene& scene, const Vec3& size, const Vec3& position, bool anchored,
                              bool canCollide = true, bool canTouch = true) {
    auto part = std::make_shared<Part>();
    part->setSize(size);
    part->setCFrame(CFrame::fromPosition(position));
    part->Anchored = anchored;
    part->CanCollide = canCollide;
    part->CanTouch = canTouch;
    part->setParent(scene.workspace.shared_from_this());
    return part;
}

// Counts the touches that begin and end among the parts it watches.
struct TouchCounts {
    int touched = 0, ended = 0;
    void watch(BasePart& part) {
        part.Touched.add([this](const std::vector<Value>&) { ++touched; });
        part.TouchEnded.add([this](const std::vector<Value>&) { ++ended; });
    }
};

TEST(WorldLimits, PairsPastTheLimitAreNotMadeAndThoseKeptStay) {
    PhysicsWarnings warnings;
    TouchCounts touches;  // outlives the scene, whose closing ends the touches it counts
    PhysicsScene scene;
    auto floor = scene.floor(0, 400);
    touches.watch(*floor);
    // 300 blocks resting apart on the floor, then 240 sensors that each overlap all of them:
    // 72,540 pairs, of which the blocks' pairs with the floor are made first.
    std::vector<std::shared_ptr<Part>> blocks;
    for (int i = 0; i < 300; ++i) {
        blocks.push_back(addPart(scene, Vec3{2, 2, 2}, Vec3{(i % 18) * 6.0 - 51, 1, (i / 18) * 6.0 - 51}, false));
        touches.watch(*blocks.back());
    }
    for (int i = 0; i < 240; ++i) touches.watch(*addPart(scene, Vec3{160, 8, 160}, Vec3{0, 2, 0}, true, false));

    scene.world.step(testing::kStep);
    EXPECT_EQ(scene.world.bodyPairCount(), kMaxPairs);
    // Each pair that touches fires Touched on both of its parts; only pairs the world keeps touch.
    const int touchingPairs = touches.touched / 2;
    EXPECT_GT(touchingPairs, 60000);
    EXPECT_LE(static_cast<size_t>(touchingPairs), kMaxPairs);

    scene.run(0.25);
    EXPECT_EQ(scene.world.bodyPairCount(), kMaxPairs);
    EXPECT_EQ(touches.touched / 2, touchingPairs) << "no kept pair ended and began again";
    EXPECT_EQ(touches.ended, 0);
    for (const auto& block : blocks) ASSERT_NEAR(block->CFrame.position.y, 1.0, 0.05);

    // A block dropped among them now finds no pair with the floor and falls through it.
    auto late = addPart(scene, Vec3{2, 2, 2}, Vec3{3, 4, 3}, false);
    scene.run(0.5);
    EXPECT_LT(late->CFrame.position.y, -10);
    EXPECT_TRUE(std::isfinite(late->CFrame.position.y));
    EXPECT_EQ(touches.ended, 0);
    EXPECT_EQ(warnings.pairLimit, 1);
    EXPECT_EQ(warnings.contactLimit, 0);
    EXPECT_EQ(warnings.other, 0);
}

TEST(WorldLimits, ContactsPastTheLimitAreNotSolvedAndThoseSolvedStay) {
    PhysicsWarnings warnings;
    TouchCounts floorTouches;  // outlives the scene, whose closing ends the touches it counts
    PhysicsScene scene(PhysicsWorldSettings{false});  // nothing sleeps, so every contact wants solving
    // Parts that meet nothing, made first so that their body ids are the lowest.
    std::vector<std::shared_ptr<Part>> placeholders;
    for (int i = 0; i < 100; ++i) placeholders.push_back(addPart(scene, Vec3{1, 1, 1}, Vec3{0, 100, 0}, true, false, false));
    auto floor = scene.floor(0, 400);
    floorTouches.watch(*floor);
    // Blocks resting apart on the floor, each touching only the floor: 400 more than the limit.
    const int blockCount = static_cast<int>(kMaxContacts) + 400;
    constexpr int kColumns = 150;
    auto spot = [](int i) { return Vec3{(i % kColumns) * 2.0 - 150, 0.5, (i / kColumns) * 2.0 - 150}; };
    std::vector<std::shared_ptr<Part>> blocks;
    for (int i = 0; i < blockCount; ++i) blocks.push_back(addPart(scene, Vec3{1, 1, 1}, spot(i), false));

    auto resting = [&](const std::vector<std::shared_ptr<Part>>& parts) {
        int count = 0;
        for (const auto& part : parts) count += std::fabs(part->CFrame.position.y - 0.5) < 0.05;
        return count;
    };
    scene.world.step(testing::kStep);
    EXPECT_EQ(scene.world.solvedContactCount(), kMaxContacts);
    // Unsolved contacts still touch.
    EXPECT_EQ(floorTouches.touched, blockCount);
    scene.run(0.1);
    EXPECT_EQ(scene.world.solvedContactCount(), kMaxContacts);
    EXPECT_EQ(resting(blocks), static_cast<int>(kMaxContacts));
    // The blocks made first are the ones held up; the others sink through the floor.
    const std::vector<std::shared_ptr<Part>> held(blocks.begin(), blocks.begin() + static_cast<long>(kMaxContacts));
    EXPECT_EQ(resting(held), static_cast<int>(kMaxContacts));

    // New blocks that take the lowest body ids do not displace the contacts solved before.
    for (const auto& placeholder : placeholders) placeholder->destroy();
    std::vector<std::shared_ptr<Part>> late;
    for (int i = 0; i < 100; ++i) late.push_back(addPart(scene, Vec3{1, 1, 1}, spot(blockCount + i), false));
    scene.run(0.1);
    EXPECT_EQ(scene.world.solvedContactCount(), kMaxContacts);
    EXPECT_EQ(resting(held), static_cast<int>(kMaxContacts));
    EXPECT_EQ(resting(late), 0);
    EXPECT_EQ(warnings.contactLimit, 1);
    EXPECT_EQ(warnings.pairLimit, 0);
    EXPECT_EQ(warnings.other, 0);
}

TEST(WorldLimits, AHeapBelowTheLimitsSettlesWithEveryContactSolved) {
    PhysicsWarnings warnings;
    PhysicsScene scene;
    scene.floor(0);
    // 500 blocks dropped in a column onto the floor, where they tumble into a heap.
    std::vector<std::shared_ptr<Part>> blocks;
    for (int i = 0; i < 500; ++i) {
        const int layer = i / 50, cell = i % 50;
        blocks.push_back(addPart(scene, Vec3{2, 1, 2}, Vec3{(cell % 10) * 2.5 - 12, 2 + layer * 2.0, (cell / 10) * 2.5 - 6}, false));
    }
    size_t mostSolved = 0;
    for (int i = 0; i < 120; ++i) {
        scene.world.step(testing::kStep);
        mostSolved = std::max(mostSolved, scene.world.solvedContactCount());
    }
    EXPECT_GT(mostSolved, 500u);
    EXPECT_LT(scene.world.bodyPairCount(), kMaxPairs);
    // Blocks at the bottom of the heap are pressed a little into the floor; none passes through.
    for (const auto& block : blocks) ASSERT_GT(block->CFrame.position.y, 0.1) << "a block sank through the floor";
    EXPECT_EQ(warnings.pairLimit + warnings.contactLimit + warnings.other, 0);
}

}  // namespace
}  // namespace brivel
