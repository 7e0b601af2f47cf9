// The direct-upload publisher against the fake platform: a whole publish with its checks, each
// way a run can fail, and where the session goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Package.h"
#include "studio/online/api/Publisher.h"
#include "studio/projects/Bvpk.h"
#include "studio/shell/base/Folders.h"
#include "support/http/HttpsTestServer.h"
#include "support/process/ChildProcess.h"
#include "support/studio_api/FakeStudioApi.h"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::FakeStudioApi;
using test::TestReply;
using test::TestRequest;

constexpr std::int64_t kUser = 7;
const PackageFiles kFiles = {{"place.json", "{\"format\":1,\"name\":\"Obby\",\"services\":{}}"},
                             {"scripts/Main.luau", "print('published')\n"}};

std::string bodyOf(const PackageFiles& files) {
    std::string body, error;
    EXPECT_TRUE(Bvpk::buildBody(files, body, error)) << error;
    return body;
}

// A fake platform with one account and a request that creates a game and publishes kFiles.
struct Platform {
    FakeStudioApi fake;
    PublishRequest request;

    Platform() {
        fake.addAccount(kUser, "Ada");
        request.apiBase = fake.baseUrl();
        request.ticket = fake.issueTicket(kUser);
        request.name = "Obby";
        request.description = "Jump around";
        request.serverMode = "dedicated";
        request.maxPlayers = 20;
        request.packageBody = bodyOf(kFiles);
        request.packageSha512 = brivel::Package::sha512Hex(request.packageBody);
    }

    PublishResult publish(std::vector<std::string>& log) {
        std::mutex lock;
        return Publisher::publishBlocking(request, &log, &lock);
    }

    std::vector<TestRequest> requestsTo(const std::string& method, const std::string& pathStart) {
        std::vector<TestRequest> found;
        for (const TestRequest& r : fake.server().requests())
            if (r.method == method && r.path.compare(0, pathStart.size(), pathStart) == 0) found.push_back(r);
        return found;
    }
};

const std::string* header(const TestRequest& request, const char* name) { return request.header(name); }

TEST(PublisherTest, CreatesUploadsAndVerifiesANewGame) {
    Platform platform;
    platform.request.apiBase += "//";  // trailing slashes never double up in the paths
    std::vector<std::string> log;
    const PublishResult result = platform.publish(log);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.error, "");
    ASSERT_TRUE(platform.fake.hasGame(result.gameId));
    EXPECT_EQ(result.version, 1);
    EXPECT_EQ(platform.fake.currentVersion(result.gameId), 1);
    EXPECT_EQ(platform.fake.versionFiles(result.gameId, 1), kFiles);
    const std::string package = platform.fake.versionPackage(result.gameId, 1);
    EXPECT_EQ(result.sha512, brivel::Package::sha512Hex(package));
    EXPECT_EQ(result.packageSize, package.size());
    EXPECT_EQ(result.packageUrl.compare(0, platform.fake.baseUrl().size() + 10, platform.fake.baseUrl() + "/packages/"),
              0)
        << result.packageUrl;
    EXPECT_EQ(result.signingKeyId, platform.fake.keyId());
    // The build's own trusted_keys.json does not hold the fake platform's key.
    EXPECT_FALSE(result.trusted);

    const Json game = Json::parse(platform.fake.gameJson(result.gameId));
    EXPECT_EQ(game["name"], "Obby");
    EXPECT_EQ(game["serverMode"], "dedicated");
    EXPECT_EQ(game["maxPlayers"], 20);

    const std::string id = std::to_string(result.gameId);
    const std::vector<std::string> expected = {
        "Authenticating with " + platform.fake.baseUrl(),
        "Creating game \"Obby\"",
        "Uploading package (" + std::to_string(platform.request.packageBody.size()) + " B, SHA-512 " +
            platform.request.packageSha512.substr(0, 16) + "...)",
        "Backend signed version 1 with key '" + platform.fake.keyId() + "'",
        "Verifying the published version",
        "Signed with '" + platform.fake.keyId() +
            "', which is not in this client's trusted_keys.json (players' clients will reject it until that key is "
            "trusted)",
        "Published game " + id + " version 1",
    };
    EXPECT_EQ(log, expected);

    // What went over the wire: every path without a double slash, the session on every request
    // after sign-in, and the upload described by its headers.
    const std::vector<TestRequest> requests = platform.fake.server().requests();
    ASSERT_EQ(requests.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> sent = {
        {"POST", "/v1/auth/session"},
        {"POST", "/v1/games"},
        {"POST", "/v1/games/" + id + "/versions"},
        {"GET", "/v1/games/" + id + "/versions/1"},
        {"GET", "/packages/"},
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(requests[i].target);
        EXPECT_EQ(requests[i].method, sent[i].first);
        EXPECT_EQ(requests[i].path.compare(0, sent[i].second.size(), sent[i].second), 0);
        EXPECT_EQ(requests[i].target.find("//"), std::string::npos);
        EXPECT_EQ(header(requests[i], "Authorization") != nullptr, i > 0);
    }
    EXPECT_EQ(Json::parse(requests[0].body), (Json{{"ticket", platform.request.ticket}}));
    EXPECT_EQ(requests[1].body, R"({"description":"Jump around","maxPlayers":20,"name":"Obby","serverMode":"dedicated"})");
    const TestRequest& upload = requests[2];
    EXPECT_EQ(upload.body, platform.request.packageBody);
    ASSERT_NE(header(upload, "Content-Type"), nullptr);
    EXPECT_EQ(*header(upload, "Content-Type"), "application/vnd.brivel.bvpk-unsigned");
    ASSERT_NE(header(upload, "X-Brivel-Body-SHA512"), nullptr);
    EXPECT_EQ(*header(upload, "X-Brivel-Body-SHA512"), platform.request.packageSha512);
    ASSERT_NE(header(upload, "Authorization"), nullptr);
    EXPECT_EQ(header(upload, "Authorization")->compare(0, 7, "Bearer "), 0);
    EXPECT_GT(header(upload, "Authorization")->size(), 7u);
}

TEST(PublisherTest, AnExistingGameIsOnlyChecked) {
    Platform platform;
    platform.request.gameId = platform.fake.addGame(kUser, "Existing");
    std::vector<std::string> log;
    const PublishResult result = platform.publish(log);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.gameId, platform.request.gameId);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], "Checking game " + std::to_string(platform.request.gameId));
    EXPECT_TRUE(platform.requestsTo("POST", "/v1/games").size() == 1);  // the upload only
    EXPECT_EQ(platform.requestsTo("GET", "/v1/games/" + std::to_string(result.gameId)).size(), 2u);
    EXPECT_EQ(platform.fake.currentVersion(result.gameId), 1);
}

struct FailureCase {
    std::string name;
    std::function<void(Platform&)> setup;
    std::string error;  // the whole sentence; a trailing "*" asks only for this start
    std::size_t requests = 0;  // how many requests reached the platform
    std::function<void(const PublishResult&, Platform&)> check = {};
};

TEST(PublisherTest, EachFailureEndsTheRunWithItsSentence) {
    auto fault = [](const char* method, const char* pattern, int status, std::string body) {
        return [=](Platform& p) { p.fake.injectFault(method, pattern, TestReply::json(status, body)); };
    };
    // A platform whose upload and version record describe `described(body)` and whose download
    // serves `served(body)`.
    using Bytes = std::function<std::string(const std::string&)>;
    auto serving = [](Bytes described, Bytes served) {
        return [described, served](Platform& p) {
            const std::string bytes = described(p.request.packageBody);
            const Json record = {{"version", 1},
                                 {"sha512", brivel::Package::sha512Hex(bytes)},
                                 {"packageSize", bytes.size()},
                                 {"packageUrl", p.fake.baseUrl() + "/packages/served.bvpk"}};
            p.fake.injectFault("POST", "/v1/games/*/versions", TestReply::json(201, record.dump()));
            p.fake.injectFault("GET", "/v1/games/*/versions/*", TestReply::json(200, record.dump()));
            p.fake.injectFault("GET", "/packages/*", TestReply::text(200, served(p.request.packageBody)));
        };
    };
    const Bytes asUploaded = [](const std::string& body) { return body; };
    TestReply brokenOff;  // a download the server abandons partway
    brokenOff.generatedBytes = 200000;
    brokenOff.closeAfterBytes = 50000;
    const std::vector<FailureCase> cases = {
        {"a base that is not https",
         [](Platform& p) { p.request.apiBase = "http://127.0.0.1:1/"; },
         "only https:// URLs are allowed: http://127.0.0.1:1", 0},
        {"no ticket", [](Platform& p) { p.request.ticket.clear(); },
         "an auth ticket is required to publish (Publish > Publish Settings)", 0},
        {"a body too short", [](Platform& p) { p.request.packageBody = "BVPK1234567"; },
         "internal error: no package body", 0},
        {"a body that is no package", [](Platform& p) { p.request.packageBody = "PK\x03\x04 not a package"; },
         "internal error: no package body", 0},
        {"a ticket the platform refuses", [](Platform& p) { p.request.ticket = "ticket-forged"; },
         "authentication failed: the ticket is not valid or was used (HTTP 401)", 1},
        {"a session answer without a token", fault("POST", "/v1/auth/session", 200, R"({"token":"x"})"),
         "authentication response has no sessionToken", 1},
        {"an unknown game", [](Platform& p) { p.request.gameId = 99; }, "game 99: no such game (HTTP 404)", 2},
        {"no game creation route", fault("POST", "/v1/games", 404, "<html>not here</html>"),
         "the backend has no game creation route (POST /v1/games); see documentation/PUBLISHING_API.md", 2},
        {"game creation refused", fault("POST", "/v1/games", 500, ""), "creating the game failed: HTTP 500", 2},
        {"game creation without an id", fault("POST", "/v1/games", 201, R"({"id":"12"})"),
         "game creation response has no id", 2},
        {"no upload route (404)", fault("POST", "/v1/games/*/versions", 404, "<html>missing</html>"),
         "the backend has no upload route (POST /v1/games/{id}/versions); see documentation/PUBLISHING_API.md", 3},
        {"no upload route", fault("POST", "/v1/games/*/versions", 405, ""),
         "the backend has no upload route (POST /v1/games/{id}/versions); see documentation/PUBLISHING_API.md", 3,
         [](const PublishResult& r, Platform& p) {
             EXPECT_TRUE(p.fake.hasGame(r.gameId));  // known once the upload starts
             EXPECT_EQ(r.version, 0);
         }},
        {"an upload refused", fault("POST", "/v1/games/*/versions", 500, R"({"error":"disk full"})"),
         "upload failed: disk full (HTTP 500)", 3},
        {"another user's game",
         [](Platform& p) {
             p.fake.addAccount(8, "Bob");
             p.request.gameId = p.fake.addGame(8, "Not mine");
         },
         "upload failed: *", 3,
         [](const PublishResult& r, Platform& p) {
             EXPECT_NE(r.error.find("(HTTP 403)"), std::string::npos) << r.error;
             EXPECT_EQ(p.fake.currentVersion(r.gameId), 0);
         }},
        {"an upload answer without a size",
         fault("POST", "/v1/games/*/versions", 201, R"({"version":1,"sha512":"ab","packageUrl":"https://x/"})"),
         "unexpected upload response: \"packageSize\" is missing or not a non-negative integer", 3},
        {"an upload answer with a negative size",
         fault("POST", "/v1/games/*/versions", 201,
               R"({"version":1,"sha512":"ab","packageSize":-1,"packageUrl":"https://x/"})"),
         "unexpected upload response: \"packageSize\" is missing or not a non-negative integer", 3},
        {"an upload answer with a boolean version",
         fault("POST", "/v1/games/*/versions", 201,
               R"({"version":true,"sha512":"ab","packageSize":1,"packageUrl":"https://x/"})"),
         "unexpected upload response: \"version\" is missing or not an integer", 3},
        {"an upload answer that is no JSON", fault("POST", "/v1/games/*/versions", 200, "OK"),
         "unexpected upload response: the answer is not JSON", 3},
        {"a version that cannot be read back", fault("GET", "/v1/games/*/versions/*", 404, R"({"error":"gone"})"),
         "published version is not retrievable: gone (HTTP 404)", 4,
         [](const PublishResult& r, Platform& p) {
             EXPECT_EQ(r.version, 1);
             EXPECT_EQ(r.sha512, brivel::Package::sha512Hex(p.fake.versionPackage(r.gameId, 1)));
             EXPECT_EQ(r.packageUrl, "");
         }},
        {"a version record of another size",
         fault("GET", "/v1/games/*/versions/*", 200, R"({"sha512":"x","packageSize":1,"packageUrl":"https://x/"})"),
         "version metadata does not match the upload response", 4},
        {"a version record without a URL", fault("GET", "/v1/games/*/versions/*", 200, R"({"sha512":"x"})"),
         "unexpected version response: \"packageSize\" is missing or not a non-negative integer", 4},
        {"a download that breaks off",
         [brokenOff](Platform& p) { p.fake.injectFault("GET", "/packages/*", brokenOff); },
         "package download failed: read failed (error 12030)", 5},
        {"a download of other bytes", fault("GET", "/packages/*", 200, "BVPK but something else"),
         "downloaded package size differs from packageSize", 5},
        {"a download of the right size but other bytes",
         serving(asUploaded, [](const std::string& body) { return std::string(body.size(), 'x'); }),
         "downloaded package SHA-512 differs from the published digest", 5},
        {"a signed package of another body",
         serving(
             [](const std::string& body) { return "BVPK" + std::string(body.size() + 80, '\0'); },
             [](const std::string& body) { return "BVPK" + std::string(body.size() + 80, '\0'); }),
         "the signed package body differs from what Studio uploaded", 5},
        {"a package that comes back unsigned", serving(asUploaded, asUploaded),
         "the published package is not signed", 5},
        {"a package whose signature block is broken",
         serving([](const std::string& body) { return body + "BSIG\x05" "abc"; },
                 [](const std::string& body) { return body + "BSIG\x05" "abc"; }),
         "the published package's signature does not verify", 5},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Platform platform;
        c.setup(platform);
        std::vector<std::string> log;
        const PublishResult result = platform.publish(log);
        EXPECT_FALSE(result.ok);
        if (!c.error.empty() && c.error.back() == '*')
            EXPECT_EQ(result.error.compare(0, c.error.size() - 1, c.error.substr(0, c.error.size() - 1)), 0)
                << result.error;
        else
            EXPECT_EQ(result.error, c.error);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "FAILED: " + result.error);
        EXPECT_EQ(platform.fake.server().requestCount(), c.requests);
        if (c.check) c.check(result, platform);
    }
}

// A package store on another host (localhost rather than 127.0.0.1, on its own port) that serves
// the platform's signed packages.
struct PackageStore {
    test::HttpsTestServer server;
    std::string url(const std::string& name) const {
        return "https://localhost:" + std::to_string(server.port()) + "/store/" + name;
    }
};

// Makes the platform's version records point at `store`.
void servePackagesFrom(Platform& platform, PackageStore& store) {
    FakeStudioApi& fake = platform.fake;
    store.server.route("GET", "/store/*", [&fake](const TestRequest& request) {
        const std::size_t dash = request.params[0].find('-');
        const std::string package =
            fake.versionPackage(std::stoll(request.params[0].substr(0, dash)), std::stoll(request.params[0].substr(dash + 1)));
        return package.empty() ? TestReply::json(404, R"({"error":"no such package"})") : TestReply::text(200, package);
    });
    fake.server().route("GET", "/v1/games/*/versions/*", [&fake, &store](const TestRequest& request) {
        const std::string package = fake.versionPackage(std::stoll(request.params[0]), std::stoll(request.params[1]));
        const Json record = {{"version", std::stoll(request.params[1])},
                             {"sha512", brivel::Package::sha512Hex(package)},
                             {"packageSize", package.size()},
                             {"packageUrl", store.url(request.params[0] + "-" + request.params[1])}};
        return TestReply::json(200, record.dump());
    });
}

TEST(PublisherTest, APackageOnAnotherHostGetsNoSession) {
    Platform platform;
    PackageStore store;
    servePackagesFrom(platform, store);
    std::vector<std::string> log;
    PublishResult result = platform.publish(log);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.packageUrl, store.url(std::to_string(result.gameId) + "-1"));
    ASSERT_EQ(store.server.requestCount(), 1u);
    EXPECT_EQ(store.server.requests()[0].header("Authorization"), nullptr);

    // The game-server host this run names is trusted with it.
    platform.request.ticket = platform.fake.issueTicket(kUser);
    platform.request.gameId = result.gameId;
    platform.request.gameServerBase = "https://LOCALHOST:" + std::to_string(store.server.port()) + "/";
    store.server.clearRequests();
    result = platform.publish(log);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.version, 2);
    ASSERT_EQ(store.server.requestCount(), 1u);
    ASSERT_NE(store.server.requests()[0].header("Authorization"), nullptr);
    EXPECT_EQ(store.server.requests()[0].header("Authorization")->compare(0, 7, "Bearer "), 0);
}

// Waits (at most 30 s) for the publisher's run to finish.
bool finished(const Publisher& publisher) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!publisher.isDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return publisher.isDone() && !publisher.isRunning();
}

TEST(PublisherTest, RunsInTheBackgroundOneAtATime) {
    Platform platform;
    Publisher publisher;
    EXPECT_FALSE(publisher.isRunning());
    EXPECT_FALSE(publisher.isDone());
    EXPECT_FALSE(publisher.result().ok);

    // A slow sign-in keeps the first run going while the second start is made.
    TestReply slow = TestReply::json(500, R"({"error":"try later"})");
    slow.stallBeforeHeadersMs = 300;
    platform.fake.injectFault("POST", "/v1/auth/session", slow);
    PublishRequest first = platform.request;
    PublishRequest second = platform.request;
    second.name = "Second";
    publisher.start(first);
    EXPECT_TRUE(publisher.isRunning());
    publisher.start(second);
    ASSERT_TRUE(finished(publisher));
    EXPECT_EQ(publisher.result().error, "authentication failed: try later (HTTP 500)");
    EXPECT_EQ(publisher.progress(),
              (std::vector<std::string>{"Authenticating with " + platform.fake.baseUrl(),
                                        "FAILED: authentication failed: try later (HTTP 500)"}));
    EXPECT_EQ(platform.fake.server().requestCount(), 1u);

    // A start after a finished run clears its log and result, and runs.
    publisher.start(second);
    ASSERT_TRUE(finished(publisher));
    const PublishResult result = publisher.result();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(Json::parse(platform.fake.gameJson(result.gameId))["name"], "Second");
    const std::vector<std::string> progress = publisher.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "Authenticating with " + platform.fake.baseUrl());
    EXPECT_EQ(progress.back(), "Published game " + std::to_string(result.gameId) + " version 1");
}

TEST(PublisherTest, ARunInProgressIsAwaitedOnDestruction) {
    Platform platform;
    TestReply slow = TestReply::json(401, R"({"error":"no"})");
    slow.stallBeforeHeadersMs = 200;
    platform.fake.injectFault("POST", "/v1/auth/session", slow);
    {
        Publisher publisher;
        publisher.start(platform.request);
    }
    EXPECT_EQ(platform.fake.server().requestCount(), 1u);
}

// The one case that needs this build's trusted_keys.json to hold the platform's key: it runs in
// a copy of this program in a folder of its own, whose "config" holds the fake's key.
constexpr const char* kTrustedChild = "BRIVEL_PUBLISHER_TRUSTED_CHILD";

TEST(PublisherTest, APackageSignedByATrustedKeyIsTrusted) {
    if (std::getenv(kTrustedChild)) {
        Platform platform;
        const fs::path config = exeDirectory() / "config";
        ASSERT_NE(fs::canonical(exeDirectory()), fs::canonical(BRIVEL_PROGRAM_DIR));
        fs::create_directories(config);
        std::ofstream(config / "trusted_keys.json") << platform.fake.trustedKeysJson();
        std::vector<std::string> log;
        const PublishResult result = platform.publish(log);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_TRUE(result.trusted);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Signature verifies against BrivelClient's trusted keys");
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "studio-publisher-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path program = folder / "bin" / "studio_web_tests";
    fs::create_directories(program.parent_path());
    std::error_code linkError;
    fs::create_hard_link(fs::path(BRIVEL_PROGRAM_DIR) / "studio_web_tests", program, linkError);
    if (linkError) fs::copy_file(fs::path(BRIVEL_PROGRAM_DIR) / "studio_web_tests", program);

    brivel::test::ChildProcess child;
    child.program = program.string();
    child.arguments = {"--gtest_filter=PublisherTest.APackageSignedByATrustedKeyIsTrusted"};
    child.environment = {{kTrustedChild, "1"},
                         {"LOCALAPPDATA", (folder / "local").string()},
                         {"HOME", (folder / "home").string()}};
    child.output = folder / "out.txt";
    child.errorOutput = folder / "err.txt";
    const int exitCode = child.run([](int) {}, std::chrono::seconds(60));
    EXPECT_EQ(exitCode, 0) << brivel::test::readText(child.output) << brivel::test::readText(child.errorOutput);
    EXPECT_NE(brivel::test::readText(child.output).find("[  PASSED  ] 1 test"), std::string::npos);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace studio
