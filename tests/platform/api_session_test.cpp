#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/ApiJson.h"
#include "platform/BrivelApi.h"
#include "support/http/FakeHttpClient.h"

namespace brivel {
namespace {

using test::FakeHttpClient;

ApiConfig testConfig() {
    ApiConfig config;
    config.baseUrl = "https://api.test";
    config.allowedDownloadHosts = {"cdn.test"};
    config.requestTimeoutMs = 1234;
    return config;
}

HttpResponse answer(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

class ApiSessionTest : public ::testing::Test {
protected:
    FakeHttpClient http;
    BrivelApi api{testConfig(), http};

    void signIn(const std::string& token = "tok-1") {
        http.pushJson(200, R"({"sessionToken":")" + token + R"(","userId":7})");
        ApiSession record;
        std::string error;
        ASSERT_TRUE(api.authenticate("ticket", record, error)) << error;
    }
};

TEST_F(ApiSessionTest, CallSetsLimitsAndHeaders) {
    http.push(answer(418, "unjudged"));
    HttpResponse response = api.call("GET", "https://api.test/v1/x", "");
    EXPECT_EQ(response.status, 418);
    EXPECT_EQ(response.body, "unjudged");
    HttpRequest sent = http.lastRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.url, "https://api.test/v1/x");
    EXPECT_EQ(sent.timeoutMs, 1234);
    EXPECT_EQ(sent.maxResponseBytes, 4194304u);
    EXPECT_EQ(sent.headers, (std::map<std::string, std::string>{{"Accept", "application/json"}}));
    EXPECT_EQ(sent.body, "");

    signIn();
    api.call("POST", "https://api.test/v1/y", "{}");
    sent = http.lastRequest();
    EXPECT_EQ(sent.headers, (std::map<std::string, std::string>{{"Accept", "application/json"},
                                                                {"Authorization", "Bearer tok-1"},
                                                                {"Content-Type", "application/json"}}));
    EXPECT_EQ(sent.body, "{}");
}

TEST_F(ApiSessionTest, TicketLengthRules) {
    struct Case {
        std::string ticket;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"", false}, {std::string(4097, 't'), false}, {"\xff\xfe", false}, {"a", true}, {std::string(4096, 't'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticket.size());
        const std::size_t before = http.requestCount();
        if (c.sent) http.pushJson(200, R"({"sessionToken":"s","userId":1})");
        ApiSession record;
        std::string error;
        const bool ok = api.authenticate(c.ticket, record, error);
        EXPECT_EQ(ok, c.sent);
        EXPECT_EQ(http.requestCount(), before + (c.sent ? 1 : 0));
        if (c.sent) {
            const HttpRequest sent = http.lastRequest();
            EXPECT_EQ(sent.method, "POST");
            EXPECT_EQ(sent.url, "https://api.test/v1/auth/session");
            EXPECT_EQ(sent.body, R"({"ticket":")" + c.ticket + R"("})");
        } else {
            EXPECT_EQ(error, "Authentication ticket is missing or malformed");
        }
    }
}

TEST_F(ApiSessionTest, SignInAnswers) {
    const std::string missing = "Authentication: response is missing sessionToken/userId";
    struct Case {
        int status;
        std::string body;
        std::string error;  // empty: success
        std::int64_t userId = 0;
        std::string displayName = "kept";
    };
    const std::vector<Case> cases = {
        {401, R"({"error":"ticket expired"})", "Authentication failed (HTTP 401): ticket expired"},
        {401, "not json", "Authentication failed (HTTP 401)"},
        {401, R"({"error":""})", "Authentication failed (HTTP 401)"},
        {500, R"({"error":5})", "Authentication failed (HTTP 500)"},
        {302, "", "Authentication failed (HTTP 302)"},
        {204, "", "Authentication: invalid JSON ("},
        {200, "[1,2]", "Authentication: response is not a JSON object"},
        {200, R"({"sessionToken":"s","userId":0})", missing},
        {200, R"({"sessionToken":"s","userId":-5})", missing},
        {200, R"({"sessionToken":"s","userId":"42"})", missing},
        {200, R"({"sessionToken":"s","userId":true})", missing},
        {200, R"({"sessionToken":"s","userId":null})", missing},
        {200, R"({"sessionToken":"s"})", missing},
        {200, R"({"sessionToken":"","userId":3})", missing},
        {200, R"({"sessionToken":17,"userId":3})", missing},
        {200, R"({"userId":3})", missing},
        {200, R"({"sessionToken":"s","userId":42.9,"displayName":"Ann"})", "", 42, "Ann"},
        {201, R"({"sessionToken":"s","userId":9007199254740993,"extra":[1]})", "", 9007199254740993, "kept"},
        {200, R"({"sessionToken":"s","userId":1e300,"displayName":null})", "", std::numeric_limits<std::int64_t>::max(), "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        http.pushJson(c.status, c.body);
        ApiSession record;
        record.displayName = "kept";
        std::string error;
        const bool ok = api.authenticate("ticket", record, error);
        if (c.error.empty()) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(record.sessionToken, "s");
            EXPECT_EQ(record.userId, c.userId);
            EXPECT_EQ(record.displayName, c.displayName);
            EXPECT_EQ(api.session().userId, c.userId);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.substr(0, c.error.size()), c.error);
            if (c.error.back() != '(') {
                EXPECT_EQ(error, c.error);
            }
        }
    }
}

TEST_F(ApiSessionTest, TransportFailuresCarryTheLabel) {
    HttpResponse failed;
    failed.error = "request to api.test timed out";
    http.push(failed);
    ApiSession record;
    std::string error;
    EXPECT_FALSE(api.authenticate("ticket", record, error));
    EXPECT_EQ(error, "Authentication: request to api.test timed out");
}

TEST_F(ApiSessionTest, BearerOnlyAfterSignInAndAFailedSignInKeepsTheSession) {
    http.pushJson(200, "{}");
    api.call("GET", "https://api.test/a", "");
    EXPECT_EQ(http.lastRequest().headers.count("Authorization"), 0u);
    EXPECT_TRUE(api.session().sessionToken.empty());

    signIn("tok-first");
    EXPECT_EQ(api.session().sessionToken, "tok-first");
    EXPECT_EQ(api.session().userId, 7);
    http.pushJson(200, "{}");
    api.call("GET", "https://api.test/b", "");
    EXPECT_EQ(http.lastRequest().headers.at("Authorization"), "Bearer tok-first");

    http.pushJson(401, R"({"error":"no"})");
    ApiSession record;
    std::string error;
    EXPECT_FALSE(api.authenticate("other", record, error));
    EXPECT_EQ(http.lastRequest().headers.at("Authorization"), "Bearer tok-first");
    EXPECT_EQ(api.session().sessionToken, "tok-first");

    signIn("tok-second");
    http.pushJson(200, "{}");
    api.call("GET", "https://api.test/c", "");
    EXPECT_EQ(http.lastRequest().headers.at("Authorization"), "Bearer tok-second");
}

TEST(ApiJsonTest, FieldConversions) {
    const nlohmann::json object = nlohmann::json::parse(R"({
        "int": 42, "neg": -7, "float": 42.9, "negFloat": -2.5, "big": 18446744073709551615,
        "huge": 1e300, "true": true, "text": "5", "null": null, "list": [1]
    })");
    struct Case {
        const char* key;
        std::optional<std::int64_t> asInt64;
        std::optional<int> asInt;
        std::optional<std::uint64_t> asUint64;
    };
    const std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    const int intMax = std::numeric_limits<int>::max();
    const std::vector<Case> cases = {
        {"int", 42, 42, 42u},
        {"neg", -7, -7, static_cast<std::uint64_t>(-7)},
        {"float", 42, 42, 42u},
        {"negFloat", -2, -2, static_cast<std::uint64_t>(-2)},
        {"big", int64Max, intMax, std::numeric_limits<std::uint64_t>::max()},
        {"huge", int64Max, intMax, std::numeric_limits<std::uint64_t>::max()},
        {"true", std::nullopt, 1, std::nullopt},
        {"text", std::nullopt, std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"list", std::nullopt, std::nullopt, std::nullopt},
        {"absent", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::int64_t int64 = -99;
        int integer = -99;
        std::uint64_t uint64 = 99;
        EXPECT_EQ(api::field(object, c.key, int64), c.asInt64.has_value());
        EXPECT_EQ(int64, c.asInt64.value_or(-99));
        EXPECT_EQ(api::field(object, c.key, integer), c.asInt.has_value());
        EXPECT_EQ(integer, c.asInt.value_or(-99));
        EXPECT_EQ(api::field(object, c.key, uint64), c.asUint64.has_value());
        EXPECT_EQ(uint64, c.asUint64.value_or(99));
    }
    std::string text = "old";
    EXPECT_TRUE(api::field(object, "text", text));
    EXPECT_EQ(text, "5");
    EXPECT_FALSE(api::field(object, "int", text));
    EXPECT_EQ(text, "5");
}

}  // namespace
}  // namespace brivel
