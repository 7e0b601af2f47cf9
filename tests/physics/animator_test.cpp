#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Animation.h"
#include "classes/AnimationTrack.h"
#include "classes/Animator.h"
#include "classes/Folder.h"
#include "classes/Humanoid.h"
#include "classes/JointInstance.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/ScriptError.h"
#include "core/Workspace.h"
#include "physics/PhysicsWorld.h"
#include "platform/AssetStore.h"

namespace brivel {
namespace {

constexpr double kStep = 1.0 / 60;

// A rig in a data model whose asset store serves animation documents from a package.
struct RigScene {
    std::shared_ptr<DataModel> game = DataModel::create();
    std::shared_ptr<std::map<std::string, std::string>> files = std::make_shared<std::map<std::string, std::string>>();
    AssetStore store;
    std::shared_ptr<Model> rig = std::make_shared<Model>();
    std::shared_ptr<Part> torso = part("Torso");
    std::shared_ptr<Humanoid> humanoid = std::make_shared<Humanoid>();
    std::shared_ptr<Animator> animator = std::make_shared<Animator>();
    std::shared_ptr<Motor6D> leftShoulder = joint(torso, part("Left Arm"));
    std::shared_ptr<Motor6D> rightShoulder = joint(torso, part("Right Arm"));

    RigScene() {
        store.packageFiles = files;
        game->assetStore = &store;
        rig->setName("Rig");
        humanoid->setParent(rig);
        animator->setParent(humanoid);
        rig->setParent(game->workspace()->shared_from_this());
    }

    std::shared_ptr<Part> part(const std::string& name) {
        auto p = std::make_shared<Part>();
        p->setName(name);
        p->setParent(rig);
        return p;
    }

    std::shared_ptr<Motor6D> joint(const std::shared_ptr<Part>& part0, const std::shared_ptr<Part>& part1) {
        auto motor = std::make_shared<Motor6D>();
        motor->Part0 = part0;
        motor->Part1 = part1;
        motor->setParent(part0);
        return motor;
    }

    std::shared_ptr<AnimationTrack> load(const std::string& document, const std::string& name = "Anim") {
        (*files)[name + ".json"] = document;
        auto animation = std::make_shared<Animation>();
        animation->setName(name);
        animation->AnimationId = "bvasset://" + name + ".json";
        return animator->loadAnimation(animation);
    }

    void run(int steps) {
        for (int i = 0; i < steps; ++i) animator->step(kStep);
    }
};

// One joint held at a fixed offset along X for the whole clip.
std::string holdDocument(const std::string& joint, double x, const std::string& extra = "") {
    return R"({"length": 1, )" + extra + R"("keyframes": [{"time": 0, "poses": {")" + joint +
           R"(": {"position": [)" + std::to_string(x) + R"(, 0, 0]}}}]})";
}

struct Counter {
    int count = 0;
    std::vector<std::string> names;
    Connection connect(Signal& signal) {
        return signal.add([this](const std::vector<Value>& args) {
            ++count;
            if (!args.empty()) names.push_back(args[0].asString());
        });
    }
};

std::string loadError(RigScene& scene, const std::string& id) {
    auto animation = std::make_shared<Animation>();
    animation->AnimationId = id;
    try {
        scene.animator->loadAnimation(animation);
    } catch (const ScriptError& error) {
        return error.what();
    }
    return "no error";
}

TEST(Animator, LoadAnimationMakesATrackOrFailsWithItsReason) {
    RigScene scene;
    auto track = scene.load(holdDocument("Left Arm", 1, R"("looped": true, "priority": "Action",)"), "Wave");
    EXPECT_EQ(track->Name, "Wave");
    EXPECT_TRUE(track->Looped);
    EXPECT_EQ(track->Priority, 2);
    EXPECT_EQ(track->getProperty("Length").asNumber(), 1);
    EXPECT_FALSE(track->IsPlaying);
    EXPECT_TRUE(scene.animator->tracks.empty());

    EXPECT_THROW(scene.animator->loadAnimation(nullptr), ScriptError);
    (*scene.files)["bad.json"] = R"({"looped": false})";
    EXPECT_EQ(loadError(scene, "bvasset://bad.json"),
              "Failed to load animation \"bvasset://bad.json\": Animation JSON requires a 'keyframes' array");
    EXPECT_EQ(loadError(scene, "bvasset://missing.json").rfind("Failed to load animation \"bvasset://missing.json\": ", 0), 0u);

    auto loose = std::make_shared<Animator>();
    auto animation = std::make_shared<Animation>();
    try {
        loose->loadAnimation(animation);
        FAIL() << "loaded outside a data model";
    } catch (const ScriptError& error) {
        EXPECT_STREQ(error.what(), "Animator must be in the DataModel to load animations");
    }
    scene.game->assetStore = nullptr;
    EXPECT_EQ(loadError(scene, "bvasset://bad.json"), "Animator must be in the DataModel to load animations");
}

TEST(Animator, FadesInAndOutOverTime) {
    RigScene scene;
    auto track = scene.load(holdDocument("Left Arm", 2, R"("looped": true,)"));
    Counter playingChanges, stopped, ended;
    playingChanges.connect(*track->propertyChangedSignal("IsPlaying"));
    stopped.connect(track->Stopped);
    ended.connect(track->Ended);

    track->play(0.1, 1, 1);
    EXPECT_EQ(playingChanges.count, 1);
    EXPECT_EQ(track->WeightCurrent, 0);
    scene.run(1);
    EXPECT_NEAR(track->WeightCurrent, 1.0 / 6, 1e-12);
    EXPECT_NEAR(scene.leftShoulder->Transform.position.x, 2.0 / 6, 1e-9);
    scene.run(4);
    EXPECT_NEAR(track->WeightCurrent, 5.0 / 6, 1e-9);
    scene.run(1);
    EXPECT_EQ(track->WeightCurrent, 1);
    scene.run(3);
    EXPECT_EQ(track->WeightCurrent, 1);
    EXPECT_NEAR(scene.leftShoulder->Transform.position.x, 2, 1e-12);
    // A joint that no track animates rests at the identity.
    EXPECT_EQ(scene.rightShoulder->Transform, CFrame{});

    track->stop(0.3);
    EXPECT_EQ(stopped.count, 1);
    EXPECT_FALSE(track->IsPlaying);
    EXPECT_EQ(playingChanges.count, 2);
    const double frozen = track->TimePosition;
    for (int i = 1; i <= 17; ++i) {
        scene.run(1);
        EXPECT_NEAR(track->WeightCurrent, 1 - i / 18.0, 1e-9);
    }
    EXPECT_EQ(ended.count, 0);
    EXPECT_EQ(scene.animator->tracks.size(), 1u);
    EXPECT_EQ(track->TimePosition, frozen);
    scene.run(1);
    EXPECT_LE(track->WeightCurrent, 0);
    EXPECT_EQ(ended.count, 1);
    EXPECT_TRUE(scene.animator->tracks.empty());
    EXPECT_EQ(scene.leftShoulder->Transform, CFrame{});
    // Stopping a stopped track does nothing.
    track->stop(0.1);
    EXPECT_EQ(stopped.count, 1);
}

TEST(Animator, PlayWithoutFadeAndPlayingAgainKeepsTime) {
    RigScene scene;
    auto track = scene.load(holdDocument("Left Arm", 1, R"("looped": true,)"));
    track->play(0, 0.5, 1);
    EXPECT_EQ(track->WeightCurrent, 0.5);
    scene.run(6);
    const double time = track->TimePosition;
    EXPECT_NEAR(time, 0.1, 1e-12);
    track->play(0.5, 1, 2);
    EXPECT_EQ(track->TimePosition, time);
    EXPECT_EQ(track->WeightCurrent, 0.5);
    EXPECT_EQ(scene.animator->tracks.size(), 1u);
    EXPECT_EQ(scene.animator->playingTracks().size(), 1u);
    scene.run(1);
    EXPECT_NEAR(track->WeightCurrent, 0.5 + (1.0 / 60) / 0.5, 1e-12);
    EXPECT_NEAR(track->TimePosition, time + 2.0 / 60, 1e-12);
}

TEST(Animator, NonLoopedClipEndsOnItsLengthAndFiresMarkersOnce) {
    RigScene scene;
    auto track = scene.load(R"({"keyframes": [
        {"time": 0, "name": "start", "poses": {"Left Arm": {"position": [0, 0, 0]}}},
        {"time": 0.5, "name": "half"},
        {"time": 1, "name": "end", "poses": {"Left Arm": {"position": [4, 0, 0]}}}]})");
    Counter markers, stopped, ended;
    markers.connect(track->KeyframeReached);
    stopped.connect(track->Stopped);
    ended.connect(track->Ended);
    track->play(0.1, 1, 2);
    int steps = 0;
    while (track->IsPlaying && steps < 100) {
        scene.run(1);
        ++steps;
    }
    EXPECT_NEAR(steps, 30, 1);
    EXPECT_EQ(track->TimePosition, 1);
    EXPECT_EQ(stopped.count, 1);
    EXPECT_EQ(markers.names, (std::vector<std::string>{"start", "half", "end"}));
    EXPECT_NEAR(scene.leftShoulder->Transform.position.x, 4 * track->WeightCurrent, 1e-9);
    scene.run(20);
    EXPECT_EQ(ended.count, 1);
    EXPECT_EQ(markers.count, 3);
    EXPECT_TRUE(scene.animator->tracks.empty());
}

TEST(Animator, LoopWrapsWithoutAJumpAndMarkersFireOncePerPass) {
    RigScene scene;
    auto track = scene.load(R"({"looped": true, "keyframes": [
        {"time": 0, "name": "zero", "poses": {"Left Arm": {"position": [0, 0, 0]}}},
        {"time": 0.001, "name": "early"},
        {"time": 0.5, "name": "half", "poses": {"Left Arm": {"position": [6, 0, 0]}}},
        {"time": 1, "poses": {"Left Arm": {"position": [0, 0, 0]}}}]})");
    Counter markers, loops;
    markers.connect(track->KeyframeReached);
    loops.connect(track->DidLoop);
    track->play(0, 1, 1);
    scene.run(1);
    EXPECT_EQ(markers.names, (std::vector<std::string>{"zero", "early"}));

    track->TimePosition = 0.99 - kStep;
    scene.run(1);
    const double before = scene.leftShoulder->Transform.position.x;
    markers.names.clear();
    scene.run(1);
    EXPECT_EQ(loops.count, 1);
    EXPECT_NEAR(track->TimePosition, 0.99 + kStep - 1, 1e-9);
    // Just before and just after the wrap the arm is near its rest pose: no jump.
    EXPECT_NEAR(before, 6 * 0.01 / 0.5, 1e-9);
    EXPECT_NEAR(scene.leftShoulder->Transform.position.x, 6 * (track->TimePosition / 0.5), 1e-9);
    EXPECT_LT(std::fabs(scene.leftShoulder->Transform.position.x - before), 0.1);
    EXPECT_EQ(markers.names, (std::vector<std::string>{"zero"}));

    // Three further passes: each marker of a pass fires at most once, "half" in every one.
    markers.names.clear();
    scene.run(180);
    EXPECT_EQ(loops.count, 4);
    EXPECT_EQ(std::count(markers.names.begin(), markers.names.end(), "half"), 3);
    EXPECT_EQ(std::count(markers.names.begin(), markers.names.end(), "zero"), 3);
    EXPECT_TRUE(track->IsPlaying);
}

TEST(Animator, ZeroLengthClipEndsAtOnce) {
    RigScene scene;
    auto track = scene.load(R"({"keyframes": [{"time": 0, "name": "pose", "poses": {"Left Arm": {"position": [1, 0, 0]}}}]})");
    Counter markers, stopped;
    markers.connect(track->KeyframeReached);
    stopped.connect(track->Stopped);
    track->play(0, 1, 1);
    scene.run(1);
    EXPECT_FALSE(track->IsPlaying);
    EXPECT_EQ(stopped.count, 1);
    EXPECT_EQ(markers.names, (std::vector<std::string>{"pose"}));
    EXPECT_EQ(track->TimePosition, 0);
}

TEST(Animator, BlendsByPriorityAndWeight) {
    RigScene scene;
    auto core = scene.load(holdDocument("Left Arm", 2, R"("looped": true,)"), "Core");
    auto movement = scene.load(holdDocument("Left Arm", 10, R"("looped": true, "priority": "Movement",)"), "Move");
    movement->play(0, 1, 1);
    core->play(0, 1, 1);
    scene.run(1);
    EXPECT_NEAR(scene.leftShoulder->Transform.position.x, 2, 1e-12);

    core->play(0, 0.25, 1);
    scene.run(1);
    EXPECT_NEAR(scene.leftShoulder->Transform.position.x, 2 + (10 - 2) * 0.75, 1e-12);

    // Two tracks of one priority mix in proportion to their weights.
    auto other = scene.load(holdDocument("Left Arm", 6, R"("looped": true, "priority": "Movement",)"), "Other");
    core->stop(0);
    other->play(0, 0.5, 1);
    movement->play(0, 0.5, 1);
    scene.run(1);
    EXPECT_NEAR(scene.leftShoulder->Transform.position.x, (10 + 6) / 2.0, 1e-12);
}

TEST(Animator, OneTrackAtPartialWeightPullsTowardsRest) {
    RigScene scene;
    auto track = scene.load(R"({"looped": true, "length": 1, "keyframes": [{"time": 0, "poses": {
        "Left Arm": {"position": [10, 0, 0], "rotation": [0, 90, 0]}}}]})");
    track->play(0, 0.3, 1);
    scene.run(1);
    const CFrame pose{CFrame::fromEulerXYZ(0, std::acos(-1.0) / 2, 0).rotation, Vec3{10, 0, 0}};
    const CFrame expected = CFrame::lerp(CFrame{}, pose, 0.3);
    const CFrame& got = scene.leftShoulder->Transform;
    EXPECT_NEAR(got.position.x, 3, 1e-12);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.rotation.m[i], expected.rotation.m[i], 1e-12);
}

TEST(Animator, JointMapFollowsTheRig) {
    RigScene scene;
    // A second joint moving a part of the same name: the later one in descendant order wins.
    auto secondArm = scene.part("Left Arm");
    auto later = scene.joint(scene.torso, secondArm);
    auto track = scene.load(holdDocument("Left Arm", 3, R"("looped": true,)"));
    track->play(0, 1, 1);
    scene.run(1);
    std::shared_ptr<Motor6D> winner;
    for (const auto& descendant : scene.rig->getDescendants()) {
        if (auto motor = std::dynamic_pointer_cast<Motor6D>(descendant)) {
            if (motor->Part1.lock()->Name == "Left Arm") winner = motor;
        }
    }
    ASSERT_TRUE(winner);
    const std::shared_ptr<Motor6D> loser = winner == later ? scene.leftShoulder : later;
    EXPECT_NEAR(winner->Transform.position.x, 3, 1e-12);
    EXPECT_EQ(loser->Transform, CFrame{});

    // A joint added later is picked up only once a mapped joint has gone.
    auto leg = scene.part("Left Leg");
    auto hip = scene.joint(scene.torso, leg);
    auto legTrack = scene.load(holdDocument("Left Leg", 5, R"("looped": true,)"), "Legs");
    legTrack->play(0, 1, 1);
    scene.run(1);
    EXPECT_EQ(hip->Transform, CFrame{});
    scene.rightShoulder->destroy();
    scene.rightShoulder.reset();
    scene.run(1);
    EXPECT_NEAR(hip->Transform.position.x, 5, 1e-12);

    // Outside a rig the tracks still advance but no joint is written.
    scene.humanoid->setParent(nullptr);
    const double time = track->TimePosition;
    hip->Transform = CFrame::fromPosition(Vec3{0, 7, 0});
    scene.run(1);
    EXPECT_GT(track->TimePosition, time);
    EXPECT_EQ(hip->Transform.position.y, 7);
}

TEST(Animator, HandlersMayStopAndReplayDuringAStep) {
    RigScene scene;
    auto track = scene.load(holdDocument("Left Arm", 1));
    Counter ended;
    ended.connect(track->Ended);
    int replays = 0;
    track->Stopped.add([&](const std::vector<Value>&) {
        if (replays++ == 0) track->play(0, 1, 4);
    });
    track->play(0, 1, 4);
    scene.run(40);
    // The first end replays the track from the start; the second end lets it fade out.
    EXPECT_EQ(replays, 2);
    EXPECT_FALSE(track->IsPlaying);
    EXPECT_EQ(ended.count, 1);
    EXPECT_TRUE(scene.animator->tracks.empty());
}

TEST(Animator, StepPosesPart1BeforeThePhysicsStep) {
    RigScene scene;
    auto holder = std::make_shared<Folder>();
    holder->setParent(scene.rig);
    scene.animator->setParent(holder);
    scene.humanoid->destroy();
    PhysicsWorld world;
    world.attach(*scene.game);
    scene.torso->Anchored = true;
    scene.torso->setCFrame(CFrame::fromPosition(Vec3{0, 10, 0}));
    auto arm = std::static_pointer_cast<Part>(scene.leftShoulder->Part1.lock());
    auto track = scene.load(holdDocument("Left Arm", 3, R"("looped": true,)"));
    track->play(0, 1, 1);
    scene.animator->step(kStep);
    world.step(kStep);
    EXPECT_NEAR(arm->CFrame.position.x, 3, 1e-6);
    EXPECT_NEAR(arm->CFrame.position.y, 10, 1e-6);
}

}  // namespace
}  // namespace brivel
