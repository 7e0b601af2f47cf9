#include <gtest/gtest.h>

#include <limits>

#include "studio/online/api/ApiJson.h"
#include "studio/online/api/StudioApi.h"

namespace studio {
namespace {

using nlohmann::json;

TEST(StudioApiClientTest, BaseAndAuthorization) {
    struct Case {
        std::string apiBase;
        std::string base;
    };
    for (const Case& c : std::vector<Case>{{"https://api.test/v1///", "https://api.test/v1"},
                                           {"https://api.test//", "https://api.test"},
                                           {"https://api.test", "https://api.test"},
                                           {"", ""},
                                           {"///", ""}}) {
        StudioApi api;
        api.apiBase = c.apiBase;
        EXPECT_EQ(api.base(), c.base) << c.apiBase;
    }
    StudioApi api;
    EXPECT_EQ(api.auth(), (std::map<std::string, std::string>{{"Authorization", "Bearer "}}));
    api.session.sessionToken = "tok";
    EXPECT_EQ(api.auth(), (std::map<std::string, std::string>{{"Authorization", "Bearer tok"}}));
}

TEST(StudioApiClientTest, UrlEncodingAndDecoding) {
    struct Encoded {
        std::string text;
        std::string encoded;
    };
    for (const Encoded& c : std::vector<Encoded>{{"a b", "a%20b"},
                                                 {"a/b", "a%2Fb"},
                                                 {"caf\xC3\xA9", "caf%C3%A9"},
                                                 {"-._~", "-._~"},
                                                 {"AZaz09", "AZaz09"},
                                                 {"+&=?#%", "%2B%26%3D%3F%23%25"},
                                                 {std::string("\0\xFF", 2), "%00%FF"},
                                                 {"", ""}})
        EXPECT_EQ(StudioApi::urlEncode(c.text), c.encoded) << c.text;

    for (const Encoded& c : std::vector<Encoded>{{"a bAJ", "a+b%41%4a"},
                                                 {"100%", "100%"},
                                                 {"%zz", "%zz"},
                                                 {"%4", "%4"},
                                                 {"x%4", "x%4"},
                                                 {"%A", "%%41"},
                                                 {"caf\xC3\xA9", "caf%c3%a9"},
                                                 {"", ""}})
        EXPECT_EQ(StudioApi::urlDecode(c.encoded), c.text) << c.encoded;
}

TEST(StudioApiClientTest, TolerantNumbersAndTexts) {
    struct Number {
        std::string document;
        long long value;
    };
    const long long kFallback = -99;
    const std::vector<Number> numbers = {
        {R"({"maxPlayers":12})", 12},
        {R"({"maxPlayers":"  -17xyz"})", -17},
        {R"({"maxPlayers":"+5"})", 5},
        {R"({"maxPlayers":"abc"})", kFallback},
        {R"({"maxPlayers":""})", kFallback},
        {R"({"maxPlayers":"99999999999999999999"})", kFallback},
        {R"({"maxPlayers":true})", kFallback},
        {R"({"maxPlayers":null})", kFallback},
        {R"({"maxPlayers":[1]})", kFallback},
        {R"({"maxPlayers":{}})", kFallback},
        {R"({"maxPlayers":7.99})", 7},
        {R"({"maxPlayers":-2.5})", -2},
        {R"({"maxPlayers":1e300})", std::numeric_limits<long long>::max()},
        {R"({"maxPlayers":18446744073709551615})", std::numeric_limits<long long>::max()},
        {R"({"other":1})", kFallback},
        {R"([{"maxPlayers":1}])", kFallback},
        {"3", kFallback},
    };
    for (const Number& c : numbers) EXPECT_EQ(api::num(json::parse(c.document), "maxPlayers", kFallback), c.value) << c.document;

    struct Text {
        std::string document;
        std::string value;
    };
    const std::vector<Text> texts = {
        {R"({"name":"Ann"})", "Ann"},
        {R"({"name":5})", "5"},
        {R"({"name":true})", "true"},
        {R"({"name":{"b":1,"a":[1,2]}})", R"({"a":[1,2],"b":1})"},
        {R"({"name":null})", ""},
        {R"({"other":"x"})", ""},
        {R"(["name"])", ""},
    };
    for (const Text& c : texts) EXPECT_EQ(api::str(json::parse(c.document), "name"), c.value) << c.document;
}

TEST(StudioApiClientTest, StrictParsingKeepsTheOldDocumentOnFailure) {
    json document = {{"kept", true}};
    for (const std::string& text : std::vector<std::string>{"{\"a\":1} // comment", "", "{", "[1,]",
                                                          std::string(513, '[') + std::string(513, ']')}) {
        EXPECT_FALSE(api::parseJson(text, document)) << text.substr(0, 20);
        EXPECT_EQ(document, (json{{"kept", true}}));
    }
    // Brackets inside strings do not count toward the nesting.
    const std::string deepText = "[\"" + std::string(2000, '[') + "\"]";
    EXPECT_TRUE(api::parseJson(deepText, document));
    EXPECT_TRUE(api::parseJson(std::string(512, '[') + std::string(512, ']'), document));
    EXPECT_TRUE(api::parseJson(" {\"b\":2} ", document));
    EXPECT_EQ(document, (json{{"b", 2}}));
}

TEST(StudioApiClientTest, GamesAreReadTolerantly) {
    const StudioGame defaults = StudioGame::fromJson(json::object());
    EXPECT_EQ(defaults.id, 0);
    EXPECT_EQ(defaults.serverMode, "singleplayer");
    EXPECT_EQ(defaults.maxPlayers, 12);
    EXPECT_EQ(defaults.maxWalkSpeed, 0);
    const StudioGame fromArray = StudioGame::fromJson(json::array({1, 2}));
    EXPECT_EQ(fromArray.serverMode, "singleplayer");
    EXPECT_EQ(fromArray.maxPlayers, 12);

    const StudioGame game = StudioGame::fromJson(json::parse(
        R"({"id":"12","name":"Obby","description":7,"serverMode":"dedicated","updatedAt":"yesterday",
            "thumbnailUrl":"https://img.test/1.png","currentVersion":"4","maxPlayers":"30","maxWalkSpeed":24.9,
            "extra":"ignored"})"));
    EXPECT_EQ(game.id, 12);
    EXPECT_EQ(game.name, "Obby");
    EXPECT_EQ(game.description, "7");
    EXPECT_EQ(game.serverMode, "dedicated");
    EXPECT_EQ(game.updatedAt, "yesterday");
    EXPECT_EQ(game.thumbnailUrl, "https://img.test/1.png");
    EXPECT_EQ(game.currentVersion, 4);
    EXPECT_EQ(game.maxPlayers, 30);
    EXPECT_EQ(game.maxWalkSpeed, 24);

    EXPECT_EQ(StudioGame::fromJson(json::parse(R"({"serverMode":null})")).serverMode, "");
    // Only the low 32 bits are kept.
    EXPECT_EQ(StudioGame::fromJson(json::parse(R"({"maxPlayers":4294967297})")).maxPlayers, 1);
}

TEST(StudioApiClientTest, HttpFailuresTakeOneOfFourForms) {
    struct Case {
        HttpResponse response;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{404, "", ""}, "Ctx: the backend does not provide this route yet (HTTP 404)"},
        {{404, "<html>Not Found</html>", ""}, "Ctx: the backend does not provide this route yet (HTTP 404)"},
        {{404, R"({"error":"no such game"})", ""}, "Ctx: no such game (HTTP 404)"},
        {{404, R"({"error":5})", ""}, "Ctx: HTTP 404"},
        {{403, R"({"error":"banned"})", ""}, "Ctx: banned (HTTP 403) (you do not have access)"},
        {{403, "", ""}, "Ctx: HTTP 403 (you do not have access)"},
        {{401, R"({"error":"expired"})", ""}, "Ctx: your session has expired or is not valid. Sign in again."},
        {{500, "", ""}, "Ctx: HTTP 500"},
        {{0, "", "send failed (error 12029): cannot connect to the server"},
         "Ctx: send failed (error 12029): cannot connect to the server"},
    };
    for (const Case& c : cases) {
        const ApiResult<StudioGame> result = api::failure<StudioGame>(c.response, "Ctx");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.text);
        EXPECT_EQ(result.status, c.response.status);
        EXPECT_EQ(result.value.maxPlayers, 12);
    }
}

}  // namespace
}  // namespace studio
