#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics_test_support.h"

namespace brivel {
namespace {

using testing::kStep;
using testing::PhysicsScene;

// Records "Touched:<other>" and "TouchEnded:<other>" for one part.
struct TouchLog {
    std::vector<std::string> events;

    void watch(BasePart& part) {
        part.Touched.add([this, name = part.Name](const std::vector<Value>& args) {
            events.push_back(name + " Touched " + args.at(0).asInstance()->Name);
        });
        part.TouchEnded.add([this, name = part.Name](const std::vector<Value>& args) {
            events.push_back(name + " TouchEnded " + args.at(0).asInstance()->Name);
        });
    }
    int count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
};

TEST(Touches, FireOnceOnContactAndOnceOnSeparationByCanTouch) {
    struct Case {
        bool blockTouch, floorTouch;
        int touched;
    } cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}, {false, false, 0}};
    for (const Case& c : cases) {
        PhysicsScene scene;
        auto floor = scene.floor(0);
        floor->setName("Floor");
        floor->CanTouch = c.floorTouch;
        auto block = scene.add(Vec3{2, 2, 2}, Vec3{0, 3, 0});
        block->setName("Block");
        block->CanTouch = c.blockTouch;
        TouchLog log;
        log.watch(*floor);
        log.watch(*block);
        scene.run(2);  // lands, bounces a little, rests
        EXPECT_EQ(log.count("Block Touched Floor"), c.touched) << c.blockTouch << c.floorTouch;
        EXPECT_EQ(log.count("Floor Touched Block"), c.touched);
        EXPECT_EQ(log.count("Block TouchEnded Floor"), 0);
        // Lifted away: the touch ends once on both parts, whatever CanTouch says.
        block->setCFrame(CFrame::fromPosition(Vec3{0, 20, 0}));
        scene.world.step(kStep);
        scene.world.step(kStep);
        EXPECT_EQ(log.count("Block TouchEnded Floor"), 1);
        EXPECT_EQ(log.count("Floor TouchEnded Block"), 1);
        if (c.touched == 1) {
            EXPECT_EQ(log.events.front(), "Floor Touched Block") << "the lower body id (built first) fires first";
        }
    }
}

TEST(Touches, SensorsAndAnchoredParts) {
    PhysicsScene scene;
    auto wall = scene.add(Vec3{4, 4, 4}, Vec3{0, 0, 0}, true);
    wall->setName("Wall");
    auto other = scene.add(Vec3{4, 4, 4}, Vec3{1, 0, 0}, true);
    other->setName("Other");
    auto sensor = scene.add(Vec3{2, 2, 2}, Vec3{-1, 0, 0}, true);
    sensor->setName("Sensor");
    sensor->CanCollide = false;
    auto sensor2 = scene.add(Vec3{2, 2, 2}, Vec3{-1.5, 0, 0}, true);
    sensor2->setName("Sensor2");
    sensor2->CanCollide = false;
    TouchLog log;
    for (auto* part : {wall.get(), other.get(), sensor.get(), sensor2.get()}) log.watch(*part);
    scene.run(0.2);
    EXPECT_EQ(log.count("Wall Touched Other"), 0) << "anchored parts never meet";
    EXPECT_EQ(log.count("Sensor Touched Sensor2"), 0) << "sensors never meet sensors";
    EXPECT_EQ(log.count("Sensor Touched Wall"), 1);
    EXPECT_EQ(log.count("Wall Touched Sensor"), 1);
    // Destroying a part ends its touches at once.
    sensor->destroy();
    EXPECT_EQ(log.count("Wall TouchEnded Sensor"), 1);
    EXPECT_EQ(log.count("Sensor TouchEnded Wall"), 1);
    // Detaching ends every open touch.
    const int before = log.count("Wall TouchEnded Sensor2");
    scene.world.detach();
    EXPECT_EQ(log.count("Wall TouchEnded Sensor2"), before + 1);
}

TEST(Touches, AnchoredSensorsNoticeWhatMovesThroughThem) {
    PhysicsScene scene;
    auto wall = scene.add(Vec3{4, 4, 4}, Vec3{0, 0, 0}, true);
    wall->setName("Wall");
    auto sensor = scene.add(Vec3{2, 2, 2}, Vec3{10, 0, 0}, true);
    sensor->setName("Sensor");
    sensor->CanCollide = false;
    auto pad = scene.add(Vec3{4, 1, 4}, Vec3{30, 0, 0}, true);
    pad->setName("Pad");
    pad->CanCollide = false;
    TouchLog log;
    for (auto* part : {sensor.get(), pad.get()}) log.watch(*part);
    scene.run(1);
    EXPECT_TRUE(log.events.empty());

    // An idle sensor moved onto an anchored part, an anchored part moved onto an idle sensor.
    sensor->setCFrame(CFrame::fromPosition(Vec3{1, 0, 0}));
    scene.world.step(kStep);
    EXPECT_EQ(log.count("Sensor Touched Wall"), 1);
    wall->setCFrame(CFrame::fromPosition(Vec3{30, 0, 0}));
    scene.run(0.2);
    EXPECT_EQ(log.count("Sensor TouchEnded Wall"), 1);
    EXPECT_EQ(log.count("Pad Touched Wall"), 1);
    pad->setCFrame(CFrame::fromPosition(Vec3{30, 20, 0}));
    scene.run(0.2);
    EXPECT_EQ(log.count("Pad TouchEnded Wall"), 1);

    // A block falling through a sensor touches it on the way and leaves it again.
    auto block = scene.add(Vec3{1, 1, 1}, Vec3{1, 6, 0});
    block->setName("Block");
    scene.run(1);
    EXPECT_EQ(log.count("Sensor Touched Block"), 1);
    EXPECT_EQ(log.count("Sensor TouchEnded Block"), 1);
    EXPECT_LT(block->CFrame.position.y, -10) << "sensors do not hold anything up";
}

TEST(Touches, HandlerDestroyingTheTouchedPart) {
    PhysicsScene scene;
    auto floor = scene.floor(0);
    floor->setName("Floor");
    std::vector<std::shared_ptr<Part>> blocks;
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(scene.add(Vec3{1, 1, 1}, Vec3{i * 3.0, 0.5, 0}));
        blocks.back()->setName("Block" + std::to_string(i));
    }
    TouchLog log;
    log.watch(*floor);
    int spawned = 0;
    floor->Touched.add([&](const std::vector<Value>& args) {
        auto other = args.at(0).asInstance();
        other->destroy();
        // Adding parts from a handler is safe too.
        scene.add(Vec3{1, 1, 1}, Vec3{50.0 + spawned++ * 3, 10, 0});
    });
    scene.run(0.1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(blocks[static_cast<size_t>(i)]->isDestroyed());
        const std::string name = "Block" + std::to_string(i);
        EXPECT_EQ(log.count("Floor Touched " + name), 1);
        EXPECT_EQ(log.count("Floor TouchEnded " + name), 1) << "from inside its own handler";
    }
    EXPECT_EQ(spawned, 4);
    scene.run(0.5);
    EXPECT_EQ(scene.world.bodyCount(), 5u);
}

// A part that scribbles over its body index when it is freed, as reused memory would: a world
// that read the part afterwards would take it for one without a body and keep the body.
struct ScribblingPart final : Part {
    ~ScribblingPart() override { bodyIndex = 12345; }
};

TEST(Touches, DetachWhileHandlersDestroyTheOtherParts) {
    PhysicsScene scene;
    auto floor = scene.floor(0);
    std::vector<std::weak_ptr<ScribblingPart>> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(scene.add<ScribblingPart>(Vec3{1, 1, 1}, Vec3{i * 3.0, 0.5, 0}));
    scene.run(0.5);
    // The first TouchEnded of the detach frees every block; nothing may read them afterwards.
    int ended = 0;
    floor->TouchEnded.add([&](const std::vector<Value>&) {
        ++ended;
        for (const auto& block : blocks) {
            if (auto alive = block.lock()) alive->destroy();
        }
    });
    scene.world.detach();
    EXPECT_GE(ended, 1);
    for (const auto& block : blocks) EXPECT_TRUE(block.expired());
    EXPECT_EQ(scene.world.bodyCount(), 0u);
}

TEST(Touches, WorldOutlivesItsDataModel) {
    PhysicsWorld world;
    std::weak_ptr<Part> kept;
    int touched = 0;
    {
        std::shared_ptr<DataModel> game = DataModel::create();
        world.attach(*game);
        for (double y : {-1.0, 0.5}) {
            auto part = std::make_shared<Part>();
            part->setSize(y < 0 ? Vec3{20, 2, 20} : Vec3{1, 1, 1});
            part->setCFrame(CFrame::fromPosition(Vec3{0, y, 0}));
            part->Anchored = y < 0;
            part->setParent(game->workspace()->shared_from_this());
            kept = part;
        }
        kept.lock()->Touched.add([&](const std::vector<Value>&) { ++touched; });
        for (int i = 0; i < 10; ++i) world.step(kStep);
        EXPECT_EQ(touched, 1);
    }  // the data model and its parts are released while the world is still attached
    EXPECT_TRUE(kept.expired());
    world.step(kStep);
    world.solveJoints();
    world.updateBodies();
    world.detach();
    EXPECT_EQ(world.bodyCount(), 0u);
    EXPECT_FALSE(world.attached());
}

TEST(Touches, CharacterLimbsNeverTouchEachOther) {
    PhysicsScene scene;
    auto a = scene.add(Vec3{2, 2, 2}, Vec3{0, 5, 0});
    auto b = scene.add(Vec3{2, 2, 2}, Vec3{1, 5, 0});
    a->characterPart = true;
    b->characterPart = true;
    int touches = 0;
    a->Touched.add([&](const std::vector<Value>&) { ++touches; });
    auto floor = scene.add(Vec3{10, 1, 10}, Vec3{0, 4, 0}, true);
    scene.run(0.2);
    EXPECT_EQ(touches, 1) << "the floor only";
    EXPECT_NEAR(a->CFrame.position.y, 5, 1e-9) << "rig parts are not simulated";
}

}  // namespace
}  // namespace brivel
