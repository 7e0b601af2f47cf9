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
