// Humanoid health, state and root part; animation track and tween entries.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Animation.h"
#include "classes/AnimationClip.h"
#include "classes/AnimationTrack.h"
#include "classes/Humanoid.h"
#include "classes/Tween.h"
#include "core/ClassRegistry.h"
#include "classes/Folder.h"
#include "core/Model.h"
#include "core/ScriptError.h"
#include "players_test_support.h"

namespace brivel {
namespace {

using testing::create;
using testing::EventLog;

TEST(HumanoidTest, HealthIsClampedAndDeathFiresOnce) {
    struct Case {
        double assigned;
        double stored;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {250, 100, {}},  // already at the maximum
        {40, 40, {"Changed Health", "HealthChanged 40"}},
        {40, 40, {}},
        {-5, 0, {"Changed Health", "HealthChanged 0", "StateChanged", "Died"}},
        {0, 0, {}},
        {50, 50, {"Changed Health", "HealthChanged 50"}},  // dead stays dead
    };
    auto humanoid = create<Humanoid>("Humanoid");
    EventLog log;
    log.listenWithArgument(humanoid->Changed, "Changed");
    log.listenWithArgument(humanoid->HealthChanged, "HealthChanged");
    log.listen(humanoid->StateChanged, "StateChanged");
    log.listen(humanoid->Died, "Died");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assigned);
        log.entries.clear();
        humanoid->setProperty("Health", c.assigned);
        EXPECT_EQ(humanoid->Health, c.stored);
        EXPECT_EQ(log.entries, c.events);
    }
    EXPECT_EQ(humanoid->state, HumanoidStateType::Dead);
}

TEST(HumanoidTest, MaxHealthFiresEveryTimeAndLowersHealth) {
    auto humanoid = create<Humanoid>("Humanoid");
    EventLog log;
    log.listenWithArgument(humanoid->Changed, "Changed");
    humanoid->setProperty("MaxHealth", 100.0);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed MaxHealth"}));

    log.entries.clear();
    humanoid->setProperty("MaxHealth", -1.0);
    EXPECT_EQ(humanoid->MaxHealth, 0);
    EXPECT_EQ(humanoid->Health, 0);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed MaxHealth", "Changed Health"}));
}

TEST(HumanoidTest, StateChangesFireTheirSignalsInOrder) {
    auto humanoid = create<Humanoid>("Humanoid");
    EventLog log;
    humanoid->StateChanged.add([&](const std::vector<Value>& args) {
        log.entries.push_back("StateChanged " + args[0].debugString() + " " + args[1].debugString());
    });
    log.listenWithArgument(humanoid->Jumping, "Jumping");
    log.listenWithArgument(humanoid->FreeFalling, "FreeFalling");
    humanoid->setState(HumanoidStateType::Jumping);
    humanoid->setState(HumanoidStateType::Freefall);
    EXPECT_EQ(log.entries, (std::vector<std::string>{
                               "StateChanged Enum.HumanoidStateType.Running Enum.HumanoidStateType.Jumping",
                               "Jumping true",
                               "StateChanged Enum.HumanoidStateType.Jumping Enum.HumanoidStateType.Freefall",
                               "Jumping false", "FreeFalling true"}));
}

TEST(HumanoidTest, RootPartPrefersHumanoidRootPartThenTorso) {
    auto character = create<Model>("Model");
    auto humanoid = create<Humanoid>("Humanoid");
    EXPECT_TRUE(humanoid->getProperty("RootPart").isNil());
    humanoid->setParent(character);

    auto torso = ClassRegistry::create("Part");
    torso->setName("Torso");
    torso->setParent(character);
    auto fakeRoot = create<Folder>("Folder");
    fakeRoot->setName("HumanoidRootPart");
    fakeRoot->setParent(character);
    EXPECT_EQ(humanoid->getProperty("RootPart").asInstance(), torso);

    fakeRoot->setParent(nullptr);
    auto root = ClassRegistry::create("Part");
    root->setName("HumanoidRootPart");
    root->setParent(character);
    EXPECT_EQ(humanoid->getProperty("RootPart").asInstance(), root);

    EXPECT_THROW(humanoid->setProperty("RootPart", root), ScriptError);
}

TEST(HumanoidTest, DamageIsIgnoredUnderAForceField) {
    auto character = create<Model>("Model");
    auto humanoid = create<Humanoid>("Humanoid");
    humanoid->setParent(character);
    humanoid->takeDamage(30);
    humanoid->takeDamage(-10);
    EXPECT_EQ(humanoid->Health, 70);
    auto forceField = ClassRegistry::create("ForceField");
    ASSERT_NE(forceField, nullptr);
    forceField->setParent(character);
    humanoid->takeDamage(30);
    EXPECT_EQ(humanoid->Health, 70);
}

TEST(AnimationTrackTest, LengthAndAnimationFollowTheirSources) {
    auto track = std::make_shared<AnimationTrack>();
    EXPECT_EQ(track->getProperty("Length").get<double>(), 0);
    EXPECT_TRUE(track->getProperty("Animation").isNil());
    EXPECT_EQ(track->getProperty("Priority").debugString(), "Enum.AnimationPriority.Core");

    auto clip = std::make_shared<AnimationClip>();
    clip->length = 2.5;
    track->clip = clip;
    auto animation = create<Animation>("Animation");
    track->animation = animation;
    EXPECT_EQ(track->getProperty("Length").get<double>(), 2.5);
    EXPECT_EQ(track->getProperty("Animation").asInstance(), animation);
    animation->destroy();
    animation.reset();
    EXPECT_TRUE(track->getProperty("Animation").isNil());

    EXPECT_EQ(ClassRegistry::create("AnimationTrack"), nullptr);
    EXPECT_EQ(ClassRegistry::create("Tween"), nullptr);
    EXPECT_TRUE(ClassRegistry::find("TweenService")->isService);
    EXPECT_EQ(std::make_shared<Tween>()->getProperty("PlaybackState").debugString(), "Enum.PlaybackState.Begin");
}

TEST(CharacterClassesTest, ScriptReadOnlyAndReadOnlyProperties) {
    struct Row {
        const char* className;
        const char* property;
        bool hasSetter;
    };
    const Row rows[] = {
        {"Humanoid", "MoveDirection", true},    {"Humanoid", "FloorMaterial", true},
        {"AnimationTrack", "Speed", true},      {"Sound", "IsPlaying", true},
        {"Tween", "PlaybackState", true},       {"Humanoid", "RootPart", false},
        {"AnimationTrack", "Length", false},    {"AnimationTrack", "Animation", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.className) + "." + row.property);
        const PropertyInfo* property = ClassRegistry::find(row.className)->findProperty(row.property);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(static_cast<bool>(property->setter), row.hasSetter);
        if (row.hasSetter) {
            EXPECT_TRUE(property->scriptReadOnly);
        }
    }
}

}  // namespace
}  // namespace brivel
