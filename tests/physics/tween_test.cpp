#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Tween.h"
#include "classes/TweenService.h"
#include "classes/ValueObjects.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/ScriptError.h"
#include "core/Workspace.h"
#include "physics/Easing.h"
#include "physics/InterpolateValue.h"

namespace brivel {
namespace {

struct TweenScene {
    std::shared_ptr<DataModel> game = DataModel::create();
    TweenService& service = *std::static_pointer_cast<TweenService>(game->getService("TweenService"));
    std::shared_ptr<NumberValue> number = std::make_shared<NumberValue>();

    TweenScene() { number->setParent(game->workspace()->shared_from_this()); }

    std::shared_ptr<Tween> tweenNumber(double goal, TweenInfo info) {
        return service.create(number, info, {{"Value", Value(goal)}});
    }
    double value() const { return number->getProperty("Value").asNumber(); }
};

TweenInfo linear(double time) {
    TweenInfo info;
    info.Time = time;
    info.EasingStyle = static_cast<int32_t>(EasingStyle::Linear);
    info.EasingDirection = static_cast<int32_t>(EasingDirection::In);
    return info;
}


// Collects the state names that Completed reports.
struct CompletedLog {
    std::vector<std::string> states;
    explicit CompletedLog(Tween& tween) {
        tween.Completed.add([this](const std::vector<Value>& args) {
            states.push_back(args.at(0).get<EnumValue>().itemName());
        });
    }
};

TEST(Tween, CreateChecksThePropertiesAndConvertsGoals) {
    TweenScene scene;
    scene.number->setName("Score");
    auto error = [&](const std::vector<std::pair<std::string, Value>>& goals) -> std::string {
        try {
            scene.service.create(scene.number, TweenInfo{}, goals);
        } catch (const ScriptError& failure) {
            return failure.what();
        }
        return "no error";
    };
    EXPECT_EQ(error({{"Nope", Value(1.0)}}), "No property named 'Nope' for object 'Score'");
    EXPECT_EQ(error({{"ClassName", Value("x")}}), "No property named 'ClassName' for object 'Score'");
    EXPECT_NE(error({{"Value", Value("text")}}).find("Unable to assign property Value"), std::string::npos);
    try {
        scene.service.create(nullptr, TweenInfo{}, {});
        FAIL() << "created without an instance";
    } catch (const ScriptError& failure) {
        EXPECT_STREQ(failure.what(), "TweenService:Create requires an Instance");
    }

    auto tween = scene.tweenNumber(10, TweenInfo{});
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Begin));
    EXPECT_FALSE(tween->Archivable);
    EXPECT_EQ(tween->parent(), nullptr);
    ASSERT_EQ(tween->goals.size(), 1u);
    EXPECT_TRUE(tween->goals[0].from.isNil());
    EXPECT_EQ(tween->goals[0].to, Value(10.0));
    EXPECT_TRUE(scene.service.activeTweens.empty());
}

TEST(Tween, RunsToItsGoalAndLeavesTheService) {
    TweenScene scene;
    auto tween = scene.tweenNumber(10, linear(1));
    CompletedLog log(*tween);
    int stateChanges = 0;
    tween->propertyChangedSignal("PlaybackState")->add([&](const std::vector<Value>&) { ++stateChanges; });
    tween->play();
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Playing));
    EXPECT_EQ(tween->parentRaw(), &scene.service);
    const double expected[] = {2.5, 5, 7.5};
    for (double value : expected) {
        scene.service.step(0.25);
        EXPECT_DOUBLE_EQ(scene.value(), value);
    }
    EXPECT_TRUE(log.states.empty());
    scene.service.step(0.25);
    EXPECT_EQ(scene.value(), 10);
    EXPECT_EQ(log.states, (std::vector<std::string>{"Completed"}));
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Completed));
    EXPECT_EQ(stateChanges, 2);
    EXPECT_TRUE(scene.service.activeTweens.empty());
    EXPECT_EQ(tween->parent(), nullptr);
}

TEST(Tween, RepeatsAndReverses) {
    struct Case {
        int repeats;
        bool reverses;
        std::vector<double> values;  // after each step of 0.5 s over a 1 s leg from 0 to 10
    };
    const Case cases[] = {
        {2, false, {5, 0, 5, 0, 5, 10}},  // a new cycle starts from the start value
        {0, true, {5, 10, 5, 0}},
        {1, true, {5, 10, 5, 0, 5, 10, 5, 0}},
    };
    for (const Case& c : cases) {
        TweenScene scene;
        TweenInfo info = linear(1);
        info.RepeatCount = c.repeats;
        info.Reverses = c.reverses;
        auto tween = scene.tweenNumber(10, info);
        CompletedLog log(*tween);
        tween->play();
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_TRUE(log.states.empty()) << "repeats " << c.repeats << " step " << i;
            scene.service.step(0.5);
            EXPECT_DOUBLE_EQ(scene.value(), c.values[i]) << "repeats " << c.repeats << " step " << i;
        }
        EXPECT_EQ(log.states, (std::vector<std::string>{"Completed"})) << "repeats " << c.repeats;
    }
}

TEST(Tween, EndlessRepeatsRunUntilCancelled) {
    TweenScene scene;
    TweenInfo info = linear(0.1);
    info.RepeatCount = -1;
    auto tween = scene.tweenNumber(10, info);
    CompletedLog log(*tween);
    tween->play();
    for (int i = 0; i < 100; ++i) scene.service.step(0.07);
    EXPECT_TRUE(log.states.empty());
    EXPECT_GT(tween->completedCycles, 60);
    const double reached = scene.value();
    tween->cancel();
    EXPECT_EQ(log.states, (std::vector<std::string>{"Cancelled"}));
    tween->cancel();
    EXPECT_EQ(log.states.size(), 1u);
    scene.service.step(0.07);
    EXPECT_EQ(scene.value(), reached);
    EXPECT_TRUE(scene.service.activeTweens.empty());
    EXPECT_EQ(tween->parent(), nullptr);
}

TEST(Tween, DelayThenStartValuesTakenWhenPlayingBegins) {
    TweenScene scene;
    TweenInfo info = linear(1);
    info.DelayTime = 0.5;
    auto tween = scene.tweenNumber(10, info);
    tween->play();
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Delayed));
    scene.service.step(0.3);
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Delayed));
    EXPECT_EQ(scene.value(), 0);
    scene.number->setProperty("Value", Value(4.0));  // changed during the delay: the tween starts from here
    scene.service.step(0.3);
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Playing));
    EXPECT_NEAR(scene.value(), 4 + 6 * 0.1, 1e-12);
}

TEST(Tween, PauseKeepsItActiveAndPlayResumes) {
    TweenScene scene;
    auto tween = scene.tweenNumber(10, linear(1));
    tween->play();
    scene.service.step(0.25);
    tween->pause();
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Paused));
    scene.service.step(0.25);
    scene.service.step(0.25);
    EXPECT_DOUBLE_EQ(scene.value(), 2.5);
    EXPECT_EQ(scene.service.activeTweens.size(), 1u);
    tween->play();
    scene.service.step(0.25);
    EXPECT_DOUBLE_EQ(scene.value(), 5);

    // Paused during its delay, it resumes as Playing with the waited time counted.
    TweenInfo delayed = linear(1);
    delayed.DelayTime = 1;
    auto second = scene.tweenNumber(0, delayed);
    second->play();
    scene.service.step(0.25);
    second->pause();
    second->play();
    EXPECT_EQ(second->PlaybackState, static_cast<int32_t>(PlaybackState::Playing));
}

TEST(Tween, TimeZeroWritesTheGoalInTheFirstStep) {
    TweenScene scene;
    auto tween = scene.tweenNumber(10, linear(0));
    CompletedLog log(*tween);
    tween->play();
    scene.service.step(1.0 / 60);
    EXPECT_EQ(scene.value(), 10);
    EXPECT_EQ(log.states, (std::vector<std::string>{"Completed"}));
}

TEST(Tween, CFrameColourAndNumberWithDelayRepeatAndReverse) {
    TweenScene scene;
    auto part = std::make_shared<Part>();
    part->Anchored = true;
    part->setParent(scene.game->workspace()->shared_from_this());
    const CFrame start = CFrame::fromPosition(Vec3{0, 5, 0});
    const CFrame goal{CFrame::fromEulerXYZ(0, std::acos(-1.0) / 2, 0).rotation, Vec3{10, 5, 0}};
    part->setCFrame(start);
    part->setProperty("Color", Value(Color3{0, 0, 0}));
    part->setProperty("Transparency", Value(0.0));
    TweenInfo info;
    info.Time = 1;
    info.EasingStyle = static_cast<int32_t>(EasingStyle::Quad);
    info.EasingDirection = static_cast<int32_t>(EasingDirection::Out);
    info.DelayTime = 0.5;
    info.RepeatCount = 1;
    info.Reverses = true;
    auto tween = scene.service.create(
        part, info, {{"CFrame", Value(goal)}, {"Color", Value(Color3{1, 0.5, 0})}, {"Transparency", Value(0.8)}});
    CompletedLog log(*tween);
    tween->play();
    scene.service.step(0.5);  // the delay
    EXPECT_EQ(part->CFrame, start);
    scene.service.step(0.25);
    const double e = applyEasing(0.25, EasingStyle::Quad, EasingDirection::Out);
    const CFrame expected = CFrame::lerp(start, goal, e);
    EXPECT_NEAR(part->CFrame.position.x, 10 * e, 1e-9);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(part->CFrame.rotation.m[i], expected.rotation.m[i], 1e-6);
    const Color3 colour = part->getProperty("Color").get<Color3>();
    EXPECT_NEAR(colour.r, e, 1e-9);
    EXPECT_NEAR(colour.g, 0.5 * e, 1e-9);
    EXPECT_NEAR(part->getProperty("Transparency").asNumber(), 0.8 * e, 1e-9);

    scene.service.step(0.75);  // the goal
    EXPECT_NEAR(part->CFrame.position.x, 10, 1e-9);
    scene.service.step(0.5);  // half way back
    EXPECT_NEAR(part->getProperty("Transparency").asNumber(), 0.8 * applyEasing(0.5, EasingStyle::Quad, EasingDirection::Out),
                1e-9);
    scene.service.step(0.5 + 2);  // back at the start, then the whole second cycle
    EXPECT_EQ(log.states, (std::vector<std::string>{"Completed"}));
    EXPECT_NEAR(part->CFrame.position.x, 0, 1e-9);
    EXPECT_EQ(part->getProperty("Color").get<Color3>(), (Color3{0, 0, 0}));
    EXPECT_EQ(part->getProperty("Transparency").asNumber(), 0);
}

TEST(Tween, SwitchingKindsAndOvershoot) {
    EXPECT_EQ(interpolateValue(Value(false), Value(true), 0.99), Value(false));
    EXPECT_EQ(interpolateValue(Value(false), Value(true), 1), Value(true));
    EXPECT_EQ(interpolateValue(Value(1.0), Value("x"), 0.5), Value(1.0));
    EXPECT_EQ(interpolateValue(Value(UDim2{{0, 10}, {1, -20}}), Value(UDim2{{1, 20}, {0, 0}}), 0.5),
              Value(UDim2{{0.5, 15}, {0.5, -10}}));
    EXPECT_EQ(interpolateValue(Value(Vec2{0, 2}), Value(Vec2{4, 0}), 0.25), Value(Vec2{1, 1.5}));

    TweenScene scene;
    auto flag = std::make_shared<BoolValue>();
    flag->setParent(scene.game->workspace()->shared_from_this());
    auto flip = scene.service.create(flag, linear(1), {{"Value", Value(true)}});
    flip->play();
    scene.service.step(0.9);
    EXPECT_EQ(flag->getProperty("Value"), Value(false));
    scene.service.step(0.1);
    EXPECT_EQ(flag->getProperty("Value"), Value(true));

    TweenInfo back = linear(1);
    back.EasingStyle = static_cast<int32_t>(EasingStyle::Back);
    back.EasingDirection = static_cast<int32_t>(EasingDirection::Out);
    auto tween = scene.tweenNumber(10, back);
    tween->play();
    double highest = 0;
    for (int i = 0; i < 60; ++i) {
        scene.service.step(1.0 / 60);
        highest = std::max(highest, scene.value());
    }
    EXPECT_GT(highest, 10.5);
    EXPECT_EQ(scene.value(), 10);
}

TEST(Tween, DestroyedTargetCancelsAtTheNextStep) {
    TweenScene scene;
    auto tween = scene.tweenNumber(10, linear(1));
    CompletedLog log(*tween);
    tween->play();
    scene.service.step(0.25);
    scene.number->destroy();
    EXPECT_TRUE(log.states.empty());
    scene.service.step(0.25);
    EXPECT_EQ(log.states, (std::vector<std::string>{"Cancelled"}));
    EXPECT_TRUE(scene.service.activeTweens.empty());
}

TEST(Tween, CancelThenPlayRestartsFromTheCurrentValue) {
    TweenScene scene;
    auto tween = scene.tweenNumber(10, linear(1));
    tween->play();
    scene.service.step(0.5);
    tween->cancel();
    EXPECT_EQ(scene.value(), 5);
    scene.service.step(0.5);
    EXPECT_EQ(scene.value(), 5);
    tween->play();
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Playing));
    scene.service.step(0.5);
    EXPECT_DOUBLE_EQ(scene.value(), 7.5);
    scene.service.step(0.5);
    EXPECT_EQ(scene.value(), 10);
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Completed));
}

TEST(Tween, PlayedAgainFromItsCompletedHandlerKeepsPlaying) {
    TweenScene scene;
    auto tween = scene.tweenNumber(10, linear(1));
    int completions = 0;
    tween->Completed.add([&](const std::vector<Value>&) {
        if (++completions == 1) {
            scene.number->setProperty("Value", Value(0.0));
            tween->play();
        }
    });
    tween->play();
    scene.service.step(1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Playing));
    EXPECT_EQ(scene.service.activeTweens.size(), 1u);
    EXPECT_EQ(tween->parentRaw(), &scene.service);
    scene.service.step(0.5);
    EXPECT_DOUBLE_EQ(scene.value(), 5);
    scene.service.step(0.5);
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(scene.service.activeTweens.empty());
}

TEST(Tween, TinyTimeWithEndlessRepeatsDoesBoundedWork) {
    TweenScene scene;
    TweenInfo info = linear(0);
    info.RepeatCount = -1;
    info.Reverses = true;
    auto tween = scene.tweenNumber(10, info);
    int writes = 0;
    scene.number->propertyChangedSignal("Value")->add([&](const std::vector<Value>&) { ++writes; });
    tween->play();
    scene.service.step(1.0 / 60);
    EXPECT_LE(writes, 4);
    EXPECT_GT(tween->completedCycles, 8000);
    // Huge steps saturate the cycle count instead of overflowing it.
    scene.service.step(1e9);
    scene.service.step(1e9);
    EXPECT_EQ(tween->completedCycles, INT32_MAX);
    EXPECT_LE(writes, 12);
    EXPECT_EQ(tween->PlaybackState, static_cast<int32_t>(PlaybackState::Playing));

    // A long step over a finite tween of tiny legs ends it on its final value.
    info.RepeatCount = 1000000;
    info.Reverses = false;
    auto finite = scene.tweenNumber(7, info);
    tween->cancel();
    finite->play();
    scene.service.step(10);
    EXPECT_EQ(finite->PlaybackState, static_cast<int32_t>(PlaybackState::Completed));
    EXPECT_EQ(finite->completedCycles, 1000001);
    EXPECT_EQ(scene.value(), 7);
}

}  // namespace
}  // namespace brivel
