#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "classes/AnimationClip.h"

namespace brivel {
namespace {

std::string parseError(const std::string& text) {
    try {
        AnimationClip::fromJson(text);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(AnimationClip, ParseErrorsCarryTheirTexts) {
    EXPECT_EQ(parseError(R"({"looped": true})"), "Animation JSON requires a 'keyframes' array");
    EXPECT_EQ(parseError(R"({"keyframes": {"time": 0}})"), "Animation JSON requires a 'keyframes' array");
    EXPECT_EQ(parseError("{\"keyframes\": [] /* comment */}").rfind("Animation JSON parse error: ", 0), 0u);
    EXPECT_EQ(parseError("{\"keyframes\": [").rfind("Animation JSON parse error: ", 0), 0u);

    struct Case {
        const char* text;
        const char* contains;
    };
    const Case libraryErrors[] = {
        {R"({"keyframes": [{"time": "1"}]})", "type must be number, but is string"},
        {R"({"keyframes": [{"name": "x"}]})", "key 'time' not found"},
        {R"({"keyframes": [3]})", "cannot use at() with number"},
        {R"({"looped": 1, "keyframes": []})", "type must be boolean, but is number"},
        {R"([1, 2])", "cannot use value() with array"},
        {R"({"keyframes": [{"time": 0, "poses": {"Torso": {"easingStyle": 3}}}]})",
         "type must be string, but is number"},
        {R"({"keyframes": [{"time": 0, "poses": {"Torso": {"position": [1, 2]}}}]})", "array index 2 is out of range"},
        {R"({"keyframes": [{"time": 0, "poses": {"Torso": {"rotation": [1, "a", 3]}}}]})",
         "type must be number, but is string"},
    };
    for (const Case& c : libraryErrors) {
        EXPECT_NE(parseError(c.text).find(c.contains), std::string::npos) << c.text << " -> " << parseError(c.text);
    }
}

TEST(AnimationClip, ReadsDefaultsLengthPriorityAndSortsKeys) {
    auto empty = AnimationClip::fromJson(R"({"keyframes": []})");
    EXPECT_EQ(empty->length, 0);
    EXPECT_TRUE(empty->poses.empty());
    EXPECT_FALSE(empty->looped);
    EXPECT_EQ(empty->priority, 1000);

    auto clip = AnimationClip::fromJson(R"({
        "looped": true, "priority": "Action2", "unknown": 5,
        "keyframes": [
            {"time": 1, "name": "b", "poses": {"Left Arm": {"position": [0, 2, 0]}}},
            {"time": 0.25, "name": "a", "poses": {"Left Arm": {"position": [0, 1, 0]}, "Torso": 7}},
            {"time": 1, "name": "a"}
        ]})");
    EXPECT_TRUE(clip->looped);
    EXPECT_EQ(clip->priority, 3);
    EXPECT_EQ(clip->length, 1);
    ASSERT_EQ(clip->poses.at("Left Arm").size(), 2u);
    EXPECT_EQ(clip->poses.at("Left Arm")[0].time, 0.25);
    EXPECT_EQ(clip->poses.at("Left Arm")[1].time, 1);
    // A pose that is not an object is the default pose.
    EXPECT_EQ(clip->poses.at("Torso")[0].transform, CFrame{});
    const std::vector<std::pair<double, std::string>> markers = {{0.25, "a"}, {1, "a"}, {1, "b"}};
    EXPECT_EQ(clip->markers, markers);

    EXPECT_EQ(AnimationClip::fromJson(R"({"length": 0.5, "keyframes": [{"time": 1}, {"time": 0.25}]})")->length, 0.5);
    EXPECT_EQ(AnimationClip::fromJson(R"({"priority": "Fast", "keyframes": []})")->priority, 1000);
    EXPECT_EQ(AnimationClip::fromJson(R"({"keyframes": [{"time": -2}]})")->length, 0);
}

TEST(AnimationClip, PosesListsAsArrayNullOrScalar) {
    auto clip = AnimationClip::fromJson(R"({"keyframes": [
        {"time": 0, "poses": [{"position": [1, 0, 0]}, {}]},
        {"time": 1, "poses": null},
        {"time": 2, "poses": 5}]})");
    ASSERT_EQ(clip->poses.size(), 3u);
    EXPECT_EQ(clip->poses.at("0")[0].transform.position, (Vec3{1, 0, 0}));
    EXPECT_EQ(clip->poses.at("1").size(), 1u);
    EXPECT_EQ(clip->poses.at("")[0].time, 2);
}

TEST(AnimationClip, PoseFrameAndEasingNames) {
    auto clip = AnimationClip::fromJson(R"({"keyframes": [{"time": 0, "poses": {
        "A": {"position": [1, 2, 3], "rotation": [90, 0, 0], "easingStyle": "Bounce", "easingDirection": "InOut"},
        "B": {"easingStyle": "Wobbly", "easingDirection": "Sideways"}}}]})");
    const PoseKey& a = clip->poses.at("A")[0];
    const CFrame expected{CFrame::fromEulerXYZ(std::numbers::pi / 2, 0, 0).rotation, Vec3{1, 2, 3}};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.transform.rotation.m[i], expected.rotation.m[i], 1e-12);
    EXPECT_EQ(a.transform.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(a.easingStyle, 6);
    EXPECT_EQ(a.easingDirection, 2);
    const PoseKey& b = clip->poses.at("B")[0];
    EXPECT_EQ(b.easingStyle, 0);
    EXPECT_EQ(b.easingDirection, 0);
}

TEST(AnimationClip, SamplesWithTheEasingOfTheSegmentStart) {
    auto clip = AnimationClip::fromJson(R"({"keyframes": [
        {"time": 0, "poses": {"Arm": {"position": [0, 0, 0], "easingStyle": "Quad", "easingDirection": "In"}}},
        {"time": 1, "poses": {"Arm": {"position": [8, 0, 0], "rotation": [0, 90, 0], "easingStyle": "Bounce"}}},
        {"time": 2, "poses": {"Arm": {"position": [0, 4, 0]}}}]})");
    CFrame out;
    ASSERT_TRUE(clip->sample("Arm", 0.5, out));
    EXPECT_DOUBLE_EQ(out.position.x, 8 * 0.25);
    Vec3 axis;
    double angle = 0;
    out.toAxisAngle(axis, angle);
    EXPECT_NEAR(angle, std::numbers::pi / 2 * 0.25, 1e-9);
    // Before the first and after the last key the end poses hold.
    ASSERT_TRUE(clip->sample("Arm", -1, out));
    EXPECT_EQ(out.position, (Vec3{0, 0, 0}));
    ASSERT_TRUE(clip->sample("Arm", 5, out));
    EXPECT_EQ(out.position, (Vec3{0, 4, 0}));
    // The second segment eases with Bounce In.
    ASSERT_TRUE(clip->sample("Arm", 1.5, out));
    const double bounceIn = 1 - (7.5625 * std::pow(0.5 - 1.5 / 2.75, 2) + 0.75);
    EXPECT_NEAR(out.position.y, 4 * bounceIn, 1e-12);
    EXPECT_NEAR(out.position.x, 8 * (1 - bounceIn), 1e-12);

    CFrame untouched = CFrame::fromPosition(Vec3{9, 9, 9});
    EXPECT_FALSE(clip->sample("Leg", 0.5, untouched));
    EXPECT_EQ(untouched.position, (Vec3{9, 9, 9}));
}

}  // namespace
}  // namespace brivel
