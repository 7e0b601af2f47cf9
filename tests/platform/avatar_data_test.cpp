#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/BrickColor.h"
#include "core/Log.h"
#include "platform/AvatarData.h"
#include "platform/BrivelApi.h"
#include "platform/CurlHttpClient.h"
#include "support/http/FakeHttpClient.h"
#include "support/http/FakeWebApi.h"

namespace brivel {
namespace {

void expectColor(const AvatarData::PartColor& part, const Color3& expected) {
    ASSERT_TRUE(part.valid);
    EXPECT_NEAR(part.color.r, expected.r, 1e-12);
    EXPECT_NEAR(part.color.g, expected.g, 1e-12);
    EXPECT_NEAR(part.color.b, expected.b, 1e-12);
}

AvatarData parsed(const std::string& text) {
    AvatarData avatar;
    std::string error;
    EXPECT_TRUE(AvatarData::parse(text, avatar, error)) << error;
    return avatar;
}

TEST(AvatarDataTest, ColourNotations) {
    const Color3 brick24 = BrickColors::byNumber(24)->color;
    const Color3 grey = BrickColors::byName("Medium stone grey")->color;
    const Color3 red = BrickColors::byName("Bright red")->color;
    struct Case {
        std::string value;  // JSON under the key "head"
        bool valid;
        Color3 color;
    };
    const std::vector<Case> cases = {
        {R"("#FF8000")", true, {1, 128.0 / 255, 0}},
        {R"("ff8000")", true, {1, 128.0 / 255, 0}},
        {R"("Bright red")", true, red},
        {R"("#Bright red")", false, {}},
        {R"("#FF80")", false, {}},
        {R"([13, 105, 172])", true, {13.0 / 255, 105.0 / 255, 172.0 / 255}},
        {R"([1, 0.5, 0, "extra"])", true, {1, 0.5, 0}},
        {R"([1, "0.5", 0])", false, {}},
        {R"({"r": 1, "g": 0.5, "b": 0})", true, {1, 0.5, 0}},
        {R"({"r": 255, "g": 0.5, "b": 0})", true, {1, 0.5 / 255, 0}},
        {R"({"R": 2, "G": -30, "b": 510})", true, {2.0 / 255, 0, 1}},
        {R"({"r": 1, "g": true, "b": 0})", false, {}},
        {R"({"hex": "#000409"})", true, {0, 4.0 / 255, 9.0 / 255}},
        {R"({"Value": {"Number": 24}})", true, brick24},
        {R"({"name": "no such colour", "hex": "#ffffff"})", true, {1, 1, 1}},
        {R"({"other": "#ffffff"})", false, {}},
        {"24", true, brick24},
        {"999", true, grey},
        {"1033", true, {0, 4.0 / 255, 9.0 / 255}},
        {"16777215", true, {1, 1, 1}},
        {"16777216", false, {}},
        {"-1", false, {}},
        {"5.5", false, {}},
        {"true", false, {}},
        {"null", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        AvatarData avatar;
        std::string error;
        const std::string text = R"({"torso": "#010203", "head": )" + c.value + "}";
        ASSERT_TRUE(AvatarData::parse(text, avatar, error)) << error;
        EXPECT_EQ(avatar.head.valid, c.valid);
        if (c.valid) expectColor(avatar.head, c.color);
    }
}

TEST(AvatarDataTest, KeysAreNormalisedToBodyParts) {
    struct Case {
        const char* key;
        AvatarData::PartColor AvatarData::*part;  // null: names no part
    };
    const std::vector<Case> cases = {
        {"headColorId", &AvatarData::head},      {"HeadColor3", &AvatarData::head},
        {"head_color", &AvatarData::head},       {"torsoBrickColor", &AvatarData::torso},
        {"UpperTorso", &AvatarData::torso},      {"Right Arm Colour", &AvatarData::rightArm},
        {"left_leg", &AvatarData::leftLeg},      {"LeftArmColorId", &AvatarData::leftArm},
        {"right-leg-brick", &AvatarData::rightLeg}, {"color", nullptr},
        {"headcolour3", nullptr},                {"headid2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        AvatarData avatar;
        std::string error;
        const std::string text = std::string(R"({")") + c.key + R"(": "#102030"})";
        const bool ok = AvatarData::parse(text, avatar, error);
        if (!c.part) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "Avatar data: response has no body colours");
            continue;
        }
        ASSERT_TRUE(ok) << error;
        expectColor(avatar.*c.part, {16.0 / 255, 32.0 / 255, 48.0 / 255});
    }
}

TEST(AvatarDataTest, SearchIsBreadthFirstAndFirstColourWins) {
    const AvatarData nested = parsed(
        R"({"bodyColors": {"HeadColor": "#ff0000", "TorsoColor3": [13, 105, 172], "LeftArmColorId": 24}})");
    expectColor(nested.head, {1, 0, 0});
    expectColor(nested.torso, {13.0 / 255, 105.0 / 255, 172.0 / 255});
    expectColor(nested.leftArm, BrickColors::byNumber(24)->color);
    EXPECT_FALSE(nested.rightArm.valid || nested.leftLeg.valid || nested.rightLeg.valid);

    // Of an array only the first element is searched.
    const AvatarData array = parsed(R"({"data": [{"head": "#ff0000"}, {"torso": "#00ff00"}]})");
    EXPECT_TRUE(array.head.valid);
    EXPECT_FALSE(array.torso.valid);

    // "Head" sorts before "head"; a shallower colour beats a deeper one.
    const AvatarData order = parsed(R"({"head": "#00ff00", "Head": "#ff0000", "a": {"torso": "#0000ff"},)"
                                    R"( "torso": "not a colour", "z": {"head": "#ffffff"}})");
    expectColor(order.head, {1, 0, 0});
    expectColor(order.torso, {0, 0, 1});

    // A top-level array is searched through its first element.
    expectColor(parsed(R"([{"head": 1033}])").head, {0, 4.0 / 255, 9.0 / 255});

    // Only 64 values are looked at: a colour at depth 64 is found, at depth 65 it is not.
    auto chain = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += R"({"n":)";
        text += R"({"head":"#ffffff"})";
        for (int i = 0; i < depth; ++i) text += "}";
        return text;
    };
    EXPECT_TRUE(parsed(chain(63)).head.valid);
    AvatarData deep;
    std::string error;
    EXPECT_FALSE(AvatarData::parse(chain(64), deep, error));
    EXPECT_EQ(error, "Avatar data: response has no body colours");
}

TEST(AvatarDataTest, IdListsAndLimits) {
    const AvatarData hats = parsed(R"({"head": 1, "hats": [1, "2", "0003", 2, -4, 5, 6]})");
    EXPECT_EQ(hats.hatIds, (std::vector<long long>{1, 2, 3}));

    const AvatarData fallback = parsed(R"({"head": 1, "assets": {"hats": []}, "hats": [9]})");
    EXPECT_EQ(fallback.hatIds, (std::vector<long long>{9}));
    const AvatarData assets = parsed(R"({"head": 1, "assets": {"hats": ["8"]}, "hats": [9]})");
    EXPECT_EQ(assets.hatIds, (std::vector<long long>{8}));

    std::string items = R"({"head": 1, "items": [0, 18446744073709551615, "1234567890123456789", 1.5, true, "12a", )";
    for (int i = 1; i <= 70; ++i) items += std::to_string(i) + ",";
    items += "999]}";
    const AvatarData limited = parsed(items);
    ASSERT_EQ(limited.itemIds.size(), 64u);
    EXPECT_EQ(limited.itemIds.front(), 1);
    EXPECT_EQ(limited.itemIds.back(), 64);

    AvatarData avatar;
    avatar.hatIds = {5};
    std::string error;
    EXPECT_FALSE(AvatarData::parse(R"({"hats": [1, 2]})", avatar, error));
    EXPECT_EQ(error, "Avatar data: response has no body colours");
    EXPECT_FALSE(AvatarData::parse("{\"head\": ", avatar, error));
    EXPECT_EQ(error.rfind("Avatar data: invalid JSON (", 0), 0u) << error;
    EXPECT_EQ(avatar.hatIds, (std::vector<long long>{}));  // reset by the colourless parse
}

TEST(AvatarDataTest, RequestsAndHatsThroughTheLocalWebApi) {
    test::FakeWebApi web;
    CurlHttpClient transport("BrivelClient/0.2.0", false);
    BrivelApi api(web.config(), transport);
    web.addUser("t", "tok", 31, "Ann");
    web.setAvatar(31, R"({"head": "#ff0000", "hats": [9101, 9102, 9103]})");
    web.setAvatar(44, R"({"torso": 24})");
    web.setServerScripts(9, R"({"scripts":[1]})");
    const std::string hatPart = R"("parts": [{"name": "Brim"}])";
    web.setItem(9101, R"({"id": 9101, "name": "Cap", "type": "Hat", "attachment": "HeadTop", )" + hatPart + "}");
    web.setItem(9102, R"({"id": 9102, "name": "Belt", "type": "Hat", "attachment": "Waist", )" + hatPart + "}");
    // 9103 is not served.

    std::string error;
    AvatarData avatar;
    EXPECT_FALSE(api.getAvatarData(0, avatar, error, 0));
    EXPECT_EQ(error, "Avatar data failed (HTTP 401): sign in to read your avatar");
    ApiSession session;
    ASSERT_TRUE(api.authenticate("t", session, error)) << error;
    ASSERT_TRUE(api.getAvatarData(0, avatar, error, 0)) << error;
    EXPECT_EQ(web.server().requests().back().target, "/api/v1/GetAvatarData");
    EXPECT_EQ(avatar.hatIds, (std::vector<long long>{9101, 9102, 9103}));
    AvatarData other;
    ASSERT_TRUE(api.getAvatarData(44, other, error, 0)) << error;
    EXPECT_EQ(web.server().requests().back().target, "/api/v1/GetAvatarData?userId=44");
    EXPECT_TRUE(other.torso.valid);

    std::vector<std::pair<LogLevel, std::string>> lines;
    std::mutex linesMutex;
    Log::setSink([&](LogLevel level, std::string_view category, std::string_view message) {
        std::lock_guard<std::mutex> lock(linesMutex);
        if (category == "Avatar") lines.emplace_back(level, std::string(message));
    });
    api.loadAvatarItems(avatar);
    Log::setSink({});
    ASSERT_EQ(avatar.hats.size(), 1u);
    EXPECT_EQ(avatar.hats[0].name, "Cap");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::make_pair(LogLevel::Info, std::string("Downloaded hat 9101 \"Cap\" (1 parts)")));
    EXPECT_EQ(lines[1], std::make_pair(LogLevel::Warn, std::string("Item 9102 is not a wearable hat (type Hat)")));
    EXPECT_EQ(lines[2], std::make_pair(LogLevel::Warn, std::string("Hat 9103 could not be downloaded: "
                                                                   "Item download failed (HTTP 404): not found")));

    std::string list = "untouched";
    EXPECT_FALSE(api.getServerScripts(0, list, error, 0));
    EXPECT_EQ(error, "invalid place id");
    EXPECT_FALSE(api.getServerScripts(10, list, error, 0));
    EXPECT_EQ(error, "Server scripts failed (HTTP 404): not found");
    EXPECT_EQ(list, "untouched");
    ASSERT_TRUE(api.getServerScripts(9, list, error, 0)) << error;
    EXPECT_EQ(list, R"({"scripts":[1]})");
}

TEST(AvatarDataTest, RequestsCarryTheirLimitsAndTimeOuts) {
    test::FakeHttpClient http;
    ApiConfig config;
    config.baseUrl = "https://api.test";
    config.requestTimeoutMs = 777;
    BrivelApi api(config, http);
    AvatarData avatar;
    std::string list, error;
    api.getAvatarData(-3, avatar, error, 8000);
    api.getServerScripts(4, list, error, 0);
    const auto requests = http.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "https://api.test/api/v1/GetAvatarData");
    EXPECT_EQ(requests[0].timeoutMs, 8000);
    EXPECT_EQ(requests[0].maxResponseBytes, 1048576u);
    EXPECT_EQ(requests[1].url, "https://api.test/api/v1/GetServerScripts?placeId=4");
    EXPECT_EQ(requests[1].timeoutMs, 777);
    EXPECT_EQ(requests[1].maxResponseBytes, 4194304u);
    for (const HttpRequest& request : requests) {
        EXPECT_EQ(request.headers.at("Accept"), "application/json");
        EXPECT_EQ(request.headers.size(), 1u);
    }
}

}  // namespace
}  // namespace brivel
