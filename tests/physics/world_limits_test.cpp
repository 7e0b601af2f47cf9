// The world's limits on body pairs and solved contacts: scenes past them step on with the counts
// at the limits, warn once, and keep the same pairs from step to step; what gives is the newest
// pairs, never one solved before, asleep or awake; scenes below them do not notice them.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Log.h"
#include "physics/WorldImpl.h"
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

// Scenes beside a crowd at the contact limit, with a limit of 40 pairs to keep them small.
constexpr size_t kSmallContactLimit = 40;

bool restsAt(const Part& part, double y) { return std::fabs(part.CFrame.position.y - y) < 0.05; }

// Blocks resting apart on the floor, woken every step, with one more arriving every step among
// them: more touching pairs than the limit all the time.
struct Crowd {
    static constexpr int kResting = 48;
    std::vector<std::shared_ptr<Part>> resting;
    std::vector<std::shared_ptr<Part>> arrived;

    static Vec3 spot(int i) { return Vec3{-100.0 + (i % 8) * 4, 1, -20.0 + (i / 8) * 4}; }
    explicit Crowd(testing::PhysicsScene& scene) {
        for (int i = 0; i < kResting; ++i) resting.push_back(addPart(scene, Vec3{2, 2, 2}, spot(i), false));
    }
    // One step of the crowd: each arrival sinks out of the floor's bounds before its spot comes
    // round again.
    void step(testing::PhysicsScene& scene) {
        arrived.push_back(addPart(scene, Vec3{2, 2, 2}, spot(kResting + static_cast<int>(arrived.size() % 16)), false));
        for (const auto& block : resting) {
            block->AssemblyLinearVelocity = block->AssemblyLinearVelocity;
            block->firePropertyChanged("AssemblyLinearVelocity");
        }
        scene.world.step(testing::kStep);
    }
    void run(testing::PhysicsScene& scene, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds / testing::kStep + 0.5); ++i) step(scene);
    }
};

// A block and a stack of three asleep on the floor far from where the crowd comes.
struct RestingBlocks {
    std::shared_ptr<Part> block;
    std::vector<std::shared_ptr<Part>> stack;

    explicit RestingBlocks(testing::PhysicsScene& scene) {
        block = addPart(scene, Vec3{2, 2, 2}, Vec3{120, 1, 0}, false);
        for (int i = 0; i < 3; ++i) stack.push_back(addPart(scene, Vec3{2, 2, 2}, Vec3{120, 1.0 + 2 * i, 20}, false));
        scene.run(1.5);
    }
    bool asleep(const testing::PhysicsScene& scene) const {
        bool any = scene.world.isAwake(*block);
        for (const auto& part : stack) any = any || scene.world.isAwake(*part);
        return !any;
    }
    bool inPlace() const {
        bool all = restsAt(*block, 1);
        for (int i = 0; i < 3; ++i) all = all && restsAt(*stack[static_cast<size_t>(i)], 1.0 + 2 * i);
        return all;
    }
};

void nudgeUp(Part& part) {
    part.AssemblyLinearVelocity = Vec3{0, 0.5, 0};
    part.firePropertyChanged("AssemblyLinearVelocity");
}

TEST(WorldLimits, PairsOfSleepingBodiesKeepTheirPlacesThroughTheContactLimit) {
    PhysicsWarnings warnings;
    testing::PhysicsScene scene(PhysicsWorldSettings{}, PhysicsWorldLimits{PhysicsWorld::kMaxBodyPairs, kSmallContactLimit});
    scene.floor(0, 400);
    RestingBlocks still(scene);
    ASSERT_TRUE(still.asleep(scene));
    ASSERT_TRUE(still.inPlace());

    // The four pairs asleep (the block's and the stack's) hold their places: the crowd gets the rest.
    Crowd crowd(scene);
    crowd.run(scene, 0.5);
    EXPECT_TRUE(still.asleep(scene));
    EXPECT_EQ(scene.world.solvedContactCount(), kSmallContactLimit - 4);
    // The crowd's oldest pairs are the ones solved; its newest sink.
    const auto restingCount = [](auto begin, auto end) {
        return std::count_if(begin, end, [](const auto& part) { return restsAt(*part, 1); });
    };
    const auto held = crowd.resting.begin() + static_cast<long>(kSmallContactLimit - 4);
    EXPECT_EQ(restingCount(crowd.resting.begin(), held), static_cast<long>(kSmallContactLimit - 4));
    EXPECT_EQ(restingCount(held, crowd.resting.end()), 0);
    EXPECT_EQ(restingCount(crowd.arrived.begin(), crowd.arrived.end()), 0);

    // Woken, the block is solved in its place at once; the stack still sleeps in its own.
    nudgeUp(*still.block);
    crowd.step(scene);
    EXPECT_TRUE(scene.world.isAwake(*still.block));
    EXPECT_EQ(scene.world.solvedContactCount(), kSmallContactLimit - 3);
    crowd.run(scene, 1);
    EXPECT_TRUE(still.inPlace());
    EXPECT_EQ(restingCount(crowd.resting.begin(), held), static_cast<long>(kSmallContactLimit - 4));
    EXPECT_EQ(warnings.contactLimit, 1);
    EXPECT_EQ(warnings.pairLimit, 0);
    EXPECT_EQ(warnings.other, 0);
}

// What happens beside the crowd once the limit holds: parts that were solved before keep their
// places through waking and rebuilding; a new part, even on a reused body id, is new and falls.
TEST(WorldLimits, BesideACrowdAtTheContactLimitWhatWasSolvedStaysAndWhatIsNewGives) {
    struct Case {
        const char* name;
        std::function<void(RestingBlocks&, testing::PhysicsScene&)> act;
        bool standsAfter;
    };
    const std::vector<Case> cases = {
        {"a nudged block stays on its floor", [](RestingBlocks& still, testing::PhysicsScene&) { nudgeUp(*still.block); },
         true},
        {"a nudged stack stays on its floor",
         [](RestingBlocks& still, testing::PhysicsScene&) { nudgeUp(*still.stack.back()); }, true},
        {"a block rebuilt by a change of Size stays on its floor",
         [](RestingBlocks& still, testing::PhysicsScene&) { still.block->setSize(Vec3{2.5, 2, 2.5}); }, true},
        {"a stack rebuilt all at once by a change of Material stays on its floor",
         [](RestingBlocks& still, testing::PhysicsScene&) {
             for (const auto& part : still.stack) {
                 part->Material = 272;  // Wood
                 part->firePropertyChanged("Material");
             }
         },
         true},
        {"a block unanchored on its floor, whose contact was never solved, falls through it",
         [](RestingBlocks& still, testing::PhysicsScene& scene) {
             still.block = addPart(scene, Vec3{2, 2, 2}, Vec3{120, 1, -20}, true);
             scene.world.updateBodies();
             still.block->Anchored = false;
             still.block->firePropertyChanged("Anchored");
         },
         false},
        {"a new block on the body id of a removed one falls through the floor",
         [](RestingBlocks& still, testing::PhysicsScene& scene) {
             const int32_t id = still.block->bodyIndex;
             still.block->destroy();
             still.block = addPart(scene, Vec3{2, 2, 2}, Vec3{120, 1, 0}, false);
             scene.world.updateBodies();
             ASSERT_EQ(still.block->bodyIndex, id) << "the new block does not take the removed one's id";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWarnings warnings;
        testing::PhysicsScene scene(PhysicsWorldSettings{}, PhysicsWorldLimits{PhysicsWorld::kMaxBodyPairs, kSmallContactLimit});
        scene.floor(0, 400);
        RestingBlocks still(scene);
        ASSERT_TRUE(still.asleep(scene));
        Crowd crowd(scene);
        crowd.run(scene, 0.5);
        c.act(still, scene);
        crowd.run(scene, 1);
        const bool stackStands = restsAt(*still.stack[0], 1) && restsAt(*still.stack[1], 3) && restsAt(*still.stack[2], 5);
        EXPECT_TRUE(stackStands);
        if (c.standsAfter) {
            EXPECT_TRUE(restsAt(*still.block, 1)) << "the block is at " << still.block->CFrame.position.y;
        } else {
            EXPECT_LT(still.block->CFrame.position.y, -5);
        }
        EXPECT_EQ(warnings.contactLimit, 1);
        EXPECT_EQ(warnings.other, 0);
    }
}

// An anchored platform that starts to move is a kinematic body from then on, made again in Bullet's
// world: the pair of the brick asleep on it keeps its place, so the brick rides it up.
TEST(WorldLimits, ALiftStartingBesideACrowdAtTheContactLimitCarriesWhatRestsOnIt) {
    PhysicsWarnings warnings;
    testing::PhysicsScene scene(PhysicsWorldSettings{}, PhysicsWorldLimits{PhysicsWorld::kMaxBodyPairs, kSmallContactLimit});
    scene.floor(0, 400);
    auto platform = addPart(scene, Vec3{10, 1, 10}, Vec3{120, 5, 0}, true);
    auto brick = addPart(scene, Vec3{4, 1.2, 2}, Vec3{120, 6.1, 0}, false);
    scene.run(1.5);
    ASSERT_FALSE(scene.world.isAwake(*brick));
    Crowd crowd(scene);
    crowd.run(scene, 0.5);
    double worst = 0;
    for (int i = 0; i < 60; ++i) {
        platform->setCFrame(CFrame::fromPosition(platform->CFrame.position + Vec3{0, 10 * testing::kStep, 0}));
        crowd.step(scene);
        worst = std::max(worst, std::fabs(brick->CFrame.position.y - platform->CFrame.position.y - 1.1));
    }
    EXPECT_LT(worst, 0.1);
    EXPECT_EQ(warnings.contactLimit, 1);
    EXPECT_EQ(warnings.other, 0);
}

}  // namespace
}  // namespace brivel
