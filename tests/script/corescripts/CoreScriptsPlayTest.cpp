// The core scripts in a whole client game: keys through the input service walk and jump the
// character, the right mouse button turns the camera and the walk with it, and the character
// plays the animation of what it does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "classes/AnimationTrack.h"
#include "classes/Humanoid.h"
#include "classes/JointInstance.h"
#include "core/Camera.h"
#include "core/Log.h"
#include "support/CoreScriptsGame.h"

namespace brivel {
namespace {

constexpr int kKeyW = 119;
constexpr int kKeySpace = 32;
constexpr int kRightButton = 1;

class CoreScriptsPlay : public ::testing::Test {
protected:
    void SetUp() override {
        Log::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            if (level == LogLevel::Error || level == LogLevel::Warn) {
                problems.push_back(std::string(category) + ": " + std::string(message));
            }
        });
        world = std::make_unique<test::CoreScriptsGame>();
        player = world->addLocalPlayer("Walker");
        character = world->spawn(*player, Vec3{0, 3.1, 0});
        world->runner->flush();
        root = std::dynamic_pointer_cast<BasePart>(character->findFirstChild("HumanoidRootPart"));
        humanoid = std::dynamic_pointer_cast<Humanoid>(character->findFirstChild("Humanoid"));
        ASSERT_NE(root, nullptr);
        ASSERT_NE(humanoid, nullptr);
        animator = std::dynamic_pointer_cast<Animator>(humanoid->findFirstChildOfClass("Animator"));
        ASSERT_NE(animator, nullptr);
        frames(30);  // lands and stands
    }

    void TearDown() override {
        world.reset();
        Log::setSink(nullptr);
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) world->frame();
    }

    // The track the Animate script loaded under that name, or null.
    std::shared_ptr<AnimationTrack> track(const std::string& name) const {
        for (const auto& held : animator->tracks) {
            if (held->Name == name) return held;
        }
        return nullptr;
    }

    bool playing(const std::string& name) const {
        std::shared_ptr<AnimationTrack> found = track(name);
        return found && found->IsPlaying;
    }

    Vec3 rootPosition() const { return root->CFrame.position; }

    std::unique_ptr<test::CoreScriptsGame> world;
    std::shared_ptr<Player> player;
    std::shared_ptr<Model> character;
    std::shared_ptr<BasePart> root;
    std::shared_ptr<Humanoid> humanoid;
    std::shared_ptr<Animator> animator;
    std::vector<std::string> problems;
};

TEST_F(CoreScriptsPlay, HoldingWWalksForwardWithTheWalkAnimationAndReleasingItStands) {
    EXPECT_TRUE(world->host->isRunning(player->findFirstChild("PlayerScripts")->findFirstChild("ControlScript").get()));
    EXPECT_TRUE(world->host->isRunning(character->findFirstChild("Animate").get()));
    EXPECT_TRUE(playing("idle"));
    EXPECT_FALSE(playing("walk"));
    const Vec3 start = rootPosition();
    EXPECT_NEAR(start.y, 3.0, 0.25);

    world->input().injectKey(kKeyW, true);
    auto leftHip = std::dynamic_pointer_cast<Motor6D>(character->findFirstChild("Torso")->findFirstChild("Left Hip"));
    ASSERT_NE(leftHip, nullptr);
    double smallestCos = 1;  // of the hip's swing about X
    for (int i = 0; i < 60; ++i) {
        world->frame();
        smallestCos = std::min(smallestCos, leftHip->Transform.rotation.at(1, 1));
    }
    const Vec3 walked = rootPosition();
    // The camera starts behind the character looking along -Z, so forward is -Z.
    EXPECT_LT(walked.z, start.z - 10) << "walked to z " << walked.z;
    EXPECT_NEAR(walked.x, start.x, 0.5);
    EXPECT_NEAR(walked.y, start.y, 0.25);
    EXPECT_NEAR(humanoid->MoveDirection.z, -1, 1e-6);
    ASSERT_TRUE(playing("walk"));
    EXPECT_DOUBLE_EQ(track("walk")->WeightCurrent, 1.0);
    EXPECT_FALSE(playing("idle"));
    EXPECT_LT(smallestCos, std::cos(20.0 * M_PI / 180.0)) << "the legs did not swing";

    // The camera kept following: its focus is above the root, behind it along +Z.
    auto* camera = world->game->workspace()->camera().get();
    const Vec3 focus = camera->Focus.position;
    EXPECT_NEAR(focus.z, walked.z, 0.5);
    EXPECT_GT(camera->CFrame.position.z, walked.z + 5);

    world->input().injectKey(kKeyW, false);
    frames(30);
    const Vec3 stopped = rootPosition();
    frames(30);
    EXPECT_NEAR(rootPosition().z, stopped.z, 1e-3);
    EXPECT_NEAR(humanoid->MoveDirection.z, 0, 1e-6);
    EXPECT_TRUE(playing("idle"));
    EXPECT_FALSE(playing("walk"));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_F(CoreScriptsPlay, OrbitingTheCameraTurnsTheWalk) {
    // Right button held, the mouse moved 225 pixels left: the camera turns a quarter to the left.
    world->input().injectMouseButton(kRightButton, true);
    world->input().injectMouseMove(Vec2{415, 300}, Vec2{-225, 0});
    world->input().injectMouseButton(kRightButton, false);
    const Vec3 start = rootPosition();
    world->input().injectKey(kKeyW, true);
    frames(60);
    world->input().injectKey(kKeyW, false);
    const Vec3 walked = rootPosition();
    EXPECT_LT(walked.x, start.x - 10) << "walked to x " << walked.x;
    EXPECT_NEAR(walked.z, start.z, 0.5);
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_F(CoreScriptsPlay, SpaceJumpsWithTheJumpAnimationAndTheWheelZooms) {
    auto* camera = world->game->workspace()->camera().get();
    frames(1);
    const double before = (camera->CFrame.position - camera->Focus.position).length();

    const double ground = rootPosition().y;
    world->input().injectKey(kKeySpace, true);
    double highest = ground;
    bool jumped = false;
    bool fell = false;
    for (int i = 0; i < 20; ++i) {
        world->frame();
        highest = std::max(highest, rootPosition().y);
        jumped = jumped || playing("jump");
        fell = fell || playing("fall");
    }
    world->input().injectKey(kKeySpace, false);
    frames(60);
    EXPECT_GT(highest, ground + 3);
    EXPECT_TRUE(jumped);
    EXPECT_TRUE(fell);
    EXPECT_NEAR(rootPosition().y, ground, 0.25);
    EXPECT_TRUE(playing("idle"));

    world->input().injectWheel(2);
    frames(1);
    const double after = (camera->CFrame.position - camera->Focus.position).length();
    EXPECT_NEAR(after, before * 0.85 * 0.85, 1e-3);
    EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace brivel
