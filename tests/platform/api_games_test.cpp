#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/BrivelApi.h"
#include "platform/CurlHttpClient.h"
#include "platform/GameInfo.h"
#include "platform/GameVersionInfo.h"
#include "platform/Package.h"
#include "support/http/FakeHttpClient.h"
#include "support/http/FakeWebApi.h"

namespace brivel {
namespace {

using test::FakeHttpClient;
using test::FakeWebApi;

const std::string kDigest(128, 'a');

ApiConfig testConfig() {
    ApiConfig config;
    config.baseUrl = "https://api.test";
    config.allowedDownloadHosts = {"cdn.test"};
    config.requestTimeoutMs = 1234;
    return config;
}

std::string versionJson(const std::string& extra) {
    return R"({"gameId":5,"version":2,"packageUrl":"https://cdn.test/p.bvpk","sha512":")" + kDigest +
           R"(","signingKeyId":"k1")" + extra + "}";
}

class ApiGamesTest : public ::testing::Test {
protected:
    FakeHttpClient http;
    BrivelApi api{testConfig(), http};

    void signIn() {
        http.pushJson(200, R"({"sessionToken":"tok","userId":7})");
        ApiSession record;
        std::string error;
        ASSERT_TRUE(api.authenticate("ticket", record, error)) << error;
    }
};

TEST_F(ApiGamesTest, EveryRouteSendsItsRequest) {
    struct Expected {
        std::string url;
        int timeoutMs;
        std::uint64_t limit;
        bool accept;
        bool progress;
    };
    GameVersionInfo version;
    version.packageUrl = "https://cdn.test/games/5.bvpk";
    version.packageSize = 1000;
    const std::vector<Expected> expected = {
        {"https://api.test/v1/games/5", 1234, 4194304, true, false},
        {"https://api.test/v1/games/5/versions/2", 1234, 4194304, true, false},
        {"https://cdn.test/games/5.bvpk", 120000, 1001, false, true},
        {"https://api.test/v1/assets/0042", 1234, 67108864, false, false},
    };
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "not signed in");
        if (signedIn) signIn();
        const std::size_t first = http.requestCount();
        GameInfo game;
        GameVersionInfo record;
        std::string bytes, error;
        std::uint64_t progressCalls = 0;
        api.getGame(5, game, error);
        api.getGameVersion(5, 2, record, error);
        api.downloadPackage(version, bytes, error, [&](std::uint64_t, std::uint64_t) { ++progressCalls; });
        api.fetchAsset("0042", bytes, error);

        const auto requests = http.requests();
        ASSERT_EQ(requests.size(), first + expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const HttpRequest& sent = requests[first + i];
            SCOPED_TRACE(sent.url);
            EXPECT_EQ(sent.method, "GET");
            EXPECT_EQ(sent.url, expected[i].url);
            EXPECT_EQ(sent.body, "");
            EXPECT_EQ(sent.timeoutMs, expected[i].timeoutMs);
            EXPECT_EQ(sent.maxResponseBytes, expected[i].limit);
            std::map<std::string, std::string> headers;
            if (expected[i].accept) headers["Accept"] = "application/json";
            if (signedIn) headers["Authorization"] = "Bearer tok";
            EXPECT_EQ(sent.headers, headers);
            EXPECT_EQ(static_cast<bool>(sent.onProgress), expected[i].progress);
            if (sent.onProgress) sent.onProgress(10, 1000);
        }
        EXPECT_EQ(progressCalls, 1u);
    }
}

TEST_F(ApiGamesTest, GameAnswers) {
    struct Case {
        std::string body;
        std::string error;  // empty: accepted
        std::string serverMode;
    };
    const std::vector<Case> cases = {
        {R"({"id":5,"currentVersion":3,"name":"N","creator":"C","maxPlayers":0})", "", "singleplayer"},
        {R"({"id":5,"currentVersion":3,"serverMode":"dedicated","maxPlayers":true})", "", "dedicated"},
        {R"({"id":5,"currentVersion":3,"serverMode":"Dedicated"})", "Game metadata: unknown serverMode 'Dedicated'", ""},
        {R"({"id":5,"currentVersion":3,"serverMode":""})", "Game metadata: unknown serverMode ''", ""},
        {R"({"id":5,"currentVersion":3,"serverMode":7})", "", "singleplayer"},
        {R"({"id":6,"currentVersion":3})", "Game metadata: id does not match the requested game", ""},
        {R"({"id":"5","currentVersion":3})", "Game metadata: id does not match the requested game", ""},
        {R"({"id":true,"currentVersion":3})", "Game metadata: id does not match the requested game", ""},
        {R"({"currentVersion":3})", "Game metadata: id does not match the requested game", ""},
        {R"({"id":5,"currentVersion":0})", "Game metadata: game has no published version", ""},
        {R"({"id":5})", "Game metadata: game has no published version", ""},
        {R"({"id":5.7,"currentVersion":1.9})", "", "singleplayer"},
        {"[]", "Game metadata: response is not a JSON object", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        http.pushJson(200, c.body);
        GameInfo info;
        std::string error;
        const bool ok = api.getGame(5, info, error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        if (ok) {
            EXPECT_EQ(info.id, 5);
            EXPECT_GE(info.currentVersion, 1);
            EXPECT_EQ(info.serverMode, c.serverMode);
        }
    }
    http.pushJson(404, R"({"error":"game not found"})");
    GameInfo info;
    std::string error;
    EXPECT_FALSE(api.getGame(5, info, error));
    EXPECT_EQ(error, "Game metadata failed (HTTP 404): game not found");
}

TEST_F(ApiGamesTest, VersionAnswers) {
    const std::string size = "Game version: invalid packageSize";
    const std::string digest = "Game version: sha512 must be 128 lowercase hex characters";
    const std::string mismatch = "Game version: response does not match the requested game/version";
    const std::string host = "Game version: package URL is not on an allowed Brivel host";
    std::string upper = kDigest;
    upper[77] = 'A';
    struct Case {
        std::string body;
        std::string error;
        std::uint64_t packageSize = 0;
    };
    const std::vector<Case> cases = {
        {versionJson(R"(,"packageSize":2147483648)"), "", 2147483648u},
        {versionJson(R"(,"packageSize":1)"), "", 1},
        {versionJson(R"(,"packageSize":2147483649)"), size},
        {versionJson(R"(,"packageSize":0)"), size},
        {versionJson(R"(,"packageSize":-1)"), size},
        {versionJson(R"(,"packageSize":"100")"), size},
        {versionJson(R"(,"packageSize":true)"), size},
        {versionJson(""), size},
        {R"({"gameId":5,"version":2,"sha512":")" + upper + R"(","packageUrl":"https://cdn.test/p","packageSize":5})", digest},
        {R"({"gameId":5,"version":2,"sha512":")" + kDigest.substr(1) + R"(","packageUrl":"https://cdn.test/p","packageSize":5})", digest},
        {R"({"gameId":5,"version":3,"sha512":")" + kDigest + R"(","packageUrl":"https://cdn.test/p","packageSize":5})", mismatch},
        {R"({"gameId":4,"version":2,"sha512":")" + kDigest + R"(","packageUrl":"https://cdn.test/p","packageSize":5})", mismatch},
        {R"({"gameId":5,"version":2,"sha512":")" + kDigest + R"(","packageUrl":"https://evil.test/p","packageSize":5})", host},
        {R"({"gameId":5,"version":2,"sha512":")" + kDigest + R"(","packageUrl":"http://cdn.test/p","packageSize":5})", host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        http.pushJson(200, c.body);
        GameVersionInfo info;
        std::string error;
        const bool ok = api.getGameVersion(5, 2, info, error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        if (ok) {
            EXPECT_EQ(info.packageSize, c.packageSize);
            EXPECT_EQ(info.signingKeyId, "k1");
            EXPECT_EQ(info.packageUrl, "https://cdn.test/p.bvpk");
        }
    }
}

TEST_F(ApiGamesTest, DownloadAllowList) {
    ApiConfig config = testConfig();
    config.allowedDownloadHosts = {"cdn.test", "127.0.0.1"};
    BrivelApi client(config, http);
    struct Case {
        const char* url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://cdn.test/p.bvpk", true},
        {"https://cdn.test:8443/p.bvpk", true},
        {"https://cdn.test?x=1", true},
        {"https://cdn.test#top", true},
        {"https://CDN.Test/p", true},
        {"https://cdn.test", true},
        {"https://127.0.0.1:9000/p", true},
        {"https://127.0.0.01/p", true},  // the parser's normal form, where the transport connects
        {"https://user@cdn.test/p", false},
        {"https://cdn.test:x@evil.test/p", false},
        {"https://evil.test/@cdn.test", false},
        {"https://evil.test\\@cdn.test/", false},
        {"http://cdn.test/p", false},
        {"HTTPS://cdn.test/p", false},
        {"https://evilcdn.test/p", false},
        {"https://cdn.test.evil/p", false},
        {"https://cdn.test./p", false},
        {"https://sub.cdn.test/p", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(client.isAllowedDownloadUrl(c.url), c.allowed) << c.url;

    config.allowedDownloadHosts.clear();
    BrivelApi nothingAllowed(config, http);
    EXPECT_FALSE(nothingAllowed.isAllowedDownloadUrl("https://cdn.test/p"));
}

TEST_F(ApiGamesTest, RefusedDownloadsSendNothing) {
    GameVersionInfo info;
    info.packageUrl = "https://evil.test/p.bvpk";
    info.packageSize = 3;
    std::string bytes = "untouched", error;
    EXPECT_FALSE(api.downloadPackage(info, bytes, error, {}));
    EXPECT_EQ(error, "Package download refused: untrusted URL");
    for (const char* id : {"12a", "", "-1", " 1", "１"}) {
        EXPECT_FALSE(api.fetchAsset(id, bytes, error)) << id;
        EXPECT_EQ(error, "invalid asset id");
    }
    EXPECT_EQ(bytes, "untouched");
    EXPECT_EQ(http.requestCount(), 0u);

    http.pushJson(403, R"({"error":"private asset"})");
    EXPECT_FALSE(api.fetchAsset("9", bytes, error));
    EXPECT_EQ(error, "Asset download failed (HTTP 403): private asset");
    EXPECT_EQ(bytes, "untouched");
}

// The whole path against the local web API over real HTTPS.
class ApiOverHttpsTest : public ::testing::Test {
protected:
    FakeWebApi web;
    CurlHttpClient transport{"BrivelClient/0.2.0", false};
    BrivelApi api{web.config(), transport};
};

TEST_F(ApiOverHttpsTest, SignInThenFetchAGameItsPackageAndAnAsset) {
    std::string package(300000, '\0');
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 31 % 256);
    web.publishGame(77, 3, package, "dedicated");
    web.setAsset("5001", "asset bytes");
    web.addUser("good-ticket", "session-abc", 12, "Tess");
    web.setRequireSignIn(true);

    std::string error;
    GameInfo game;
    EXPECT_FALSE(api.getGame(77, game, error));
    EXPECT_EQ(error, "Game metadata failed (HTTP 401): not signed in");

    ApiSession session;
    EXPECT_FALSE(api.authenticate("bad-ticket", session, error));
    EXPECT_EQ(error, "Authentication failed (HTTP 401): invalid ticket");
    ASSERT_TRUE(api.authenticate("good-ticket", session, error)) << error;
    EXPECT_EQ(session.displayName, "Tess");

    ASSERT_TRUE(api.getGame(77, game, error)) << error;
    EXPECT_EQ(game.serverMode, "dedicated");
    EXPECT_EQ(game.currentVersion, 3);
    GameVersionInfo version;
    ASSERT_TRUE(api.getGameVersion(77, game.currentVersion, version, error)) << error;
    EXPECT_EQ(version.packageSize, package.size());

    std::string bytes;
    std::uint64_t lastReceived = 0, lastTotal = 0;
    ASSERT_TRUE(api.downloadPackage(version, bytes, error, [&](std::uint64_t received, std::uint64_t total) {
        lastReceived = received;
        lastTotal = total;
    })) << error;
    EXPECT_EQ(bytes, package);
    EXPECT_EQ(Package::sha512Hex(bytes), version.sha512);
    EXPECT_EQ(lastReceived, package.size());
    EXPECT_EQ(lastTotal, package.size());

    ASSERT_TRUE(api.fetchAsset("5001", bytes, error)) << error;
    EXPECT_EQ(bytes, "asset bytes");
    for (const auto& request : web.server().requests()) {
        if (request.path == "/v1/auth/session") continue;
        const std::string* authorization = request.header("Authorization");
        if (request.path == "/v1/games/77" && !authorization) continue;  // the refused first try
        ASSERT_NE(authorization, nullptr) << request.path;
        EXPECT_EQ(*authorization, "Bearer session-abc");
    }
}

TEST_F(ApiOverHttpsTest, PackageSizeMismatch) {
    struct Case {
        std::size_t served;
        std::string error;
    };
    const std::vector<Case> cases = {
        {1000, ""},
        {999, "Package download: size mismatch (expected 1000 bytes, got 999)"},
        {1001, "Package download: size mismatch (expected 1000 bytes, got 1001)"},
        {1002, "Package download: response too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.served);
        GameVersionInfo info;
        info.packageUrl = web.addPackage("p" + std::to_string(c.served), std::string(c.served, 'p'));
        info.packageSize = 1000;
        std::string bytes = "untouched", error;
        const bool ok = api.downloadPackage(info, bytes, error, {});
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(bytes, ok ? std::string(1000, 'p') : "untouched");
    }
    GameVersionInfo missing;
    missing.packageUrl = web.baseUrl() + "/packages/none";
    missing.packageSize = 100;
    std::string bytes, error;
    EXPECT_FALSE(api.downloadPackage(missing, bytes, error, {}));
    EXPECT_EQ(error, "Package download failed (HTTP 404): not found");
}

}  // namespace
}  // namespace brivel
