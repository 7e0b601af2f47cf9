#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "route_table.h"
#include "studio/projects/Digest.h"
#include "studio/projects/Zip.h"

namespace studio::routes {
namespace {

constexpr std::int64_t kOtherUser = 8;

std::string zipOf(const std::map<std::string, std::string>& files) {
    std::string archive, error;
    EXPECT_TRUE(Zip::write(files, archive, error)) << error;
    return archive;
}

const std::map<std::string, std::string> kSource = {{"place.json", "{\"format\":1}"},
                                                    {"scripts/Main.luau", "print('hi')"}};

// A game of the signed-in user (id 1001) with the given number of versions, the last one live.
std::function<void(SignedIn&)> withGame(int versions = 0) {
    return [versions](SignedIn& env) {
        env.fake.addGame(kUser, "Obby", "dedicated", 20);
        for (int v = 1; v <= versions; ++v)
            env.fake.addVersion(1001, {{"place.json", "{\"version\":" + std::to_string(v) + "}"}});
    };
}

// withGame, then the route's next answer is `body` with `status`.
std::function<void(SignedIn&)> gameThen(const std::string& method, const std::string& pattern, int status,
                                        std::string body) {
    return [=](SignedIn& env) {
        withGame()(env);
        env.fault(method, pattern, status, body);
    };
}

TEST(GameRouteTest, ListAndCreate) {
    using Games = std::vector<StudioGame>;
    auto list = [](SignedIn& env) { return env.api.listGames(); };
    auto listFault = [](int status, std::string body) {
        return [=](SignedIn& env) { env.fault("GET", "/v1/studio/games", status, body); };
    };
    const Sent listRequest{"GET", "/v1/studio/games", bearer(), ""};
    TestReply tooLarge = TestReply::json(200, "[]");
    tooLarge.length = TestReply::Length::Announced;
    tooLarge.announcedLength = Http::kMaxResponseBytes + 1;
    const std::vector<RouteCase<Games>> lists = {
        {"only the user's games, in order",
         [](SignedIn& env) {
             env.fake.addAccount(kOtherUser, "Bob");
             env.fake.addGame(kUser, "First");
             env.fake.addGame(kOtherUser, "Not mine");
             env.fake.addGame(kUser, "Second", "dedicated", 30);
         },
         list, true, "", 200,
         [](const Games& games, SignedIn&) {
             ASSERT_EQ(games.size(), 2u);
             EXPECT_EQ(games[0].id, 1001);
             EXPECT_EQ(games[0].name, "First");
             EXPECT_EQ(games[0].serverMode, "singleplayer");
             EXPECT_EQ(games[1].id, 1003);
             EXPECT_EQ(games[1].maxPlayers, 30);
             EXPECT_FALSE(games[1].updatedAt.empty());
         },
         listRequest},
        {"an array with other kinds among the games",
         listFault(200, R"([{"id":1,"name":"A"},3,"x",{"id":"2","name":"B","maxPlayers":"30"}])"), list, true, "", 200,
         [](const Games& games, SignedIn&) {
             ASSERT_EQ(games.size(), 2u);
             EXPECT_EQ(games[0].name, "A");
             EXPECT_EQ(games[1].id, 2);
             EXPECT_EQ(games[1].maxPlayers, 30);
         }},
        {"games null", listFault(200, R"({"games":null})"), list, true, "", 200,
         [](const Games& games, SignedIn&) { EXPECT_TRUE(games.empty()); }},
        {"games an object", listFault(200, R"({"games":{"id":1}})"), list, true, "", 200,
         [](const Games& games, SignedIn&) { EXPECT_TRUE(games.empty()); }},
        {"no games member", listFault(200, "{}"), list, true, "", 200,
         [](const Games& games, SignedIn&) { EXPECT_TRUE(games.empty()); }},
        {"not JSON", listFault(200, "<html>"), list, false, "Loading your games: invalid JSON", 0},
        {"nested too deeply", listFault(200, std::string(600, '[') + std::string(600, ']')), list, false,
         "Loading your games: invalid JSON", 0},
        {"oversize", [tooLarge](SignedIn& env) { env.fake.injectFault("GET", "/v1/studio/games", tooLarge); }, list,
         false, "Loading your games: response too large", 0},
        {"an ended session", [](SignedIn& env) { env.fake.expireSessions(); }, list, false,
         "Loading your games: your session has expired or is not valid. Sign in again.", 401, nullptr, listRequest},
        {"a plain http base", [](SignedIn& env) { env.api.apiBase = "http://127.0.0.1/"; }, list, false,
         "Loading your games: only https:// URLs are allowed: http://127.0.0.1/v1/studio/games", 0},
    };
    runRouteCases(lists);

    auto create = [](const std::string& name, const std::string& mode, int players) {
        return [=](SignedIn& env) { return env.api.createGame(name, mode, players); };
    };
    auto createFault = [](int status, std::string body) {
        return [=](SignedIn& env) { env.fault("POST", "/v1/studio/games", status, body); };
    };
    const std::vector<RouteCase<StudioGame>> creates = {
        {"a new game", nullptr, create("Obby", "dedicated", 20), true, "", 201,
         [](const StudioGame& game, SignedIn& env) {
             EXPECT_EQ(game.id, 1001);
             EXPECT_EQ(game.name, "Obby");
             EXPECT_EQ(game.serverMode, "dedicated");
             EXPECT_EQ(game.maxPlayers, 20);
             EXPECT_TRUE(env.fake.hasGame(1001));
         },
         {"POST", "/v1/studio/games", bearerJson(), R"({"maxPlayers":20,"name":"Obby","serverMode":"dedicated"})"}},
        {"UTF-8 goes out unescaped", nullptr, create("Caf\xC3\xA9", "singleplayer", 12), true, "", 201, nullptr,
         {"POST", "/v1/studio/games", bearerJson(),
          "{\"maxPlayers\":12,\"name\":\"Caf\xC3\xA9\",\"serverMode\":\"singleplayer\"}"}},
        {"an id as a string", createFault(201, R"({"id":"7","name":"X"})"), create("X", "singleplayer", 12), true, "",
         201, [](const StudioGame& game, SignedIn&) { EXPECT_EQ(game.id, 7); }},
        {"id 0", createFault(200, R"({"id":0})"), create("X", "singleplayer", 12), false,
         "Creating the game: the response has no id", 0,
         [](const StudioGame& game, SignedIn&) {
             EXPECT_EQ(game.serverMode, "singleplayer");
             EXPECT_EQ(game.maxPlayers, 12);
         }},
        {"no id", createFault(201, R"({"name":"X"})"), create("X", "singleplayer", 12), false,
         "Creating the game: the response has no id", 0},
        {"not JSON", createFault(201, "created"), create("X", "singleplayer", 12), false,
         "Creating the game: the response has no id", 0},
        {"refused by the server", nullptr, create("X", "singleplayer", 0), false,
         "Creating the game: maxPlayers must be a whole number from 1 to 200 (HTTP 400)", 400},
        // The server takes every player limit the studio offers, and no more.
        {"the most players the studio offers", nullptr, create("Crowd", "dedicated", 200), true, "", 201,
         [](const StudioGame& game, SignedIn& env) {
             EXPECT_EQ(game.maxPlayers, 200);
             EXPECT_NE(env.fake.gameJson(game.id).find("\"maxPlayers\":200"), std::string::npos);
         }},
        {"one player more", nullptr, create("Crowd", "dedicated", 201), false,
         "Creating the game: maxPlayers must be a whole number from 1 to 200 (HTTP 400)", 400},
        {"a name that is not UTF-8", nullptr, create("bad\xFF", "singleplayer", 12), false,
         "Creating the game: the request holds text that is not valid UTF-8", 0,
         [](const StudioGame&, SignedIn& env) { EXPECT_EQ(env.fake.server().requestCount(), 0u); }},
    };
    runRouteCases(creates);
}

TEST(GameRouteTest, UpdateDownloadAndPublish) {
    auto update = [](long long id, nlohmann::json changes) {
        return [=](SignedIn& env) { return env.api.updateGame(id, changes); };
    };
    // The game of withGame() as it was made.
    const auto unchanged = [](const StudioGame&, SignedIn& env) {
        const nlohmann::json game = nlohmann::json::parse(env.fake.gameJson(1001));
        EXPECT_EQ(game["name"], "Obby");
        EXPECT_EQ(game["serverMode"], "dedicated");
        EXPECT_EQ(game["maxPlayers"], 20);
        EXPECT_EQ(game["maxWalkSpeed"], 0);
    };
    const std::vector<RouteCase<StudioGame>> updates = {
        {"changes are applied", withGame(), update(1001, {{"name", "New"}, {"maxWalkSpeed", 24}}), true, "", 200,
         [](const StudioGame& game, SignedIn&) {
             EXPECT_EQ(game.name, "New");
             EXPECT_EQ(game.maxWalkSpeed, 24);
             EXPECT_EQ(game.maxPlayers, 20);
         },
         {"PATCH", "/v1/studio/games/1001", bearerJson(), R"({"maxWalkSpeed":24,"name":"New"})"}},
        {"204 is not accepted", gameThen("PATCH", "/v1/studio/games/*", 204, ""), update(1001, {{"name", "N"}}), false,
         "Updating game 1001: HTTP 204", 204},
        {"a number as the game", gameThen("PATCH", "/v1/studio/games/*", 200, "1"), update(1001, {{"name", "N"}}),
         true, "", 200,
         [](const StudioGame& game, SignedIn&) {
             EXPECT_EQ(game.id, 0);
             EXPECT_EQ(game.serverMode, "singleplayer");
             EXPECT_EQ(game.maxPlayers, 12);
         }},
        {"null serverMode", gameThen("PATCH", "/v1/studio/games/*", 200, R"({"id":1001,"serverMode":null})"),
         update(1001, {{"name", "N"}}), true, "", 200,
         [](const StudioGame& game, SignedIn&) { EXPECT_EQ(game.serverMode, ""); }},
        {"not JSON", gameThen("PATCH", "/v1/studio/games/*", 200, "ok"), update(1001, {{"name", "N"}}), false,
         "Updating the game: invalid JSON", 0},
        {"another user's game",
         [](SignedIn& env) {
             env.fake.addAccount(kOtherUser, "Bob");
             env.fake.addGame(kOtherUser, "Theirs");
         },
         update(1001, {{"name", "Mine"}}), false,
         "Updating game 1001: this game belongs to another account (HTTP 403) (you do not have access)", 403},
        {"an unknown game", nullptr, update(999, {{"name", "N"}}), false, "Updating game 999: no such game (HTTP 404)",
         404},
        {"a value the server refuses", withGame(), update(1001, {{"maxPlayers", "many"}}), false,
         "Updating game 1001: maxPlayers must be a whole number from 1 to 200 (HTTP 400)", 400, unchanged},
        // The top of each range the studio offers is taken; one more is not.
        {"the top of each range", withGame(), update(1001, {{"maxPlayers", 200}, {"maxWalkSpeed", 1000}}), true, "",
         200,
         [](const StudioGame& game, SignedIn&) {
             EXPECT_EQ(game.maxPlayers, 200);
             EXPECT_EQ(game.maxWalkSpeed, 1000);
         }},
        {"the bottom of each range", withGame(), update(1001, {{"maxPlayers", 1}, {"maxWalkSpeed", 0}}), true, "",
         200,
         [](const StudioGame& game, SignedIn&) {
             EXPECT_EQ(game.maxPlayers, 1);
             EXPECT_EQ(game.maxWalkSpeed, 0);
         }},
        // A refusal names the range, as the creation routes do, and changes nothing.
        {"one player more", withGame(), update(1001, {{"maxPlayers", 201}}), false,
         "Updating game 1001: maxPlayers must be a whole number from 1 to 200 (HTTP 400)", 400, unchanged},
        {"no players", withGame(), update(1001, {{"maxPlayers", 0}}), false,
         "Updating game 1001: maxPlayers must be a whole number from 1 to 200 (HTTP 400)", 400, unchanged},
        {"a walk speed above the top", withGame(), update(1001, {{"maxWalkSpeed", 1001}}), false,
         "Updating game 1001: maxWalkSpeed must be a whole number from 0 to 1000 (HTTP 400)", 400, unchanged},
        {"a walk speed below nothing", withGame(), update(1001, {{"maxWalkSpeed", -1}}), false,
         "Updating game 1001: maxWalkSpeed must be a whole number from 0 to 1000 (HTTP 400)", 400, unchanged},
        {"a walk speed that is not whole", withGame(), update(1001, {{"maxWalkSpeed", 16.5}}), false,
         "Updating game 1001: maxWalkSpeed must be a whole number from 0 to 1000 (HTTP 400)", 400, unchanged},
        {"a refused value among taken ones", withGame(), update(1001, {{"name", "New"}, {"maxPlayers", 500}}), false,
         "Updating game 1001: maxPlayers must be a whole number from 1 to 200 (HTTP 400)", 400, unchanged},
        {"a server mode the platform does not run", withGame(), update(1001, {{"serverMode", "both"}}), false,
         "Updating game 1001: serverMode must be singleplayer or dedicated (HTTP 400)", 400, unchanged},
        {"an empty name", withGame(), update(1001, {{"name", ""}}), false,
         "Updating game 1001: name is required (HTTP 400)", 400, unchanged},
        {"a description that is not text", withGame(), update(1001, {{"description", 5}}), false,
         "Updating game 1001: description must be text (HTTP 400)", 400, unchanged},
    };
    runRouteCases(updates);

    using Files = std::map<std::string, std::string>;
    auto download = [](long long version) {
        return [=](SignedIn& env) { return env.api.downloadSource(1001, version); };
    };
    auto sourceAnswer = [](std::string body) {
        return [body](SignedIn& env) {
            withGame()(env);
            env.fake.injectFault("GET", "/v1/studio/games/*/source", TestReply::text(200, body));
        };
    };
    const std::string notZip = "PK but not really";
    std::string zipError;
    {
        Files ignored;
        Zip::read(notZip, ignored, zipError);
    }
    TestReply brokenOff;
    brokenOff.body = zipOf(kSource);
    brokenOff.closeAfterBytes = 20;
    const std::vector<RouteCase<Files>> downloads = {
        {"the current version", withGame(2), download(0), true, "", 200,
         [](const Files& files, SignedIn&) { EXPECT_EQ(files, (Files{{"place.json", "{\"version\":2}"}})); },
         {"GET", "/v1/studio/games/1001/source", bearer(), ""}},
        {"an older version", withGame(3), download(1), true, "", 200,
         [](const Files& files, SignedIn&) { EXPECT_EQ(files.at("place.json"), "{\"version\":1}"); },
         {"GET", "/v1/studio/games/1001/source?version=1", bearer(), ""}},
        {"a bundle inside one top folder",
         sourceAnswer(zipOf({{"Game/place.json", "{}"}, {"Game/scripts/Main.luau", "x"}})), download(0), true, "",
         200,
         [](const Files& files, SignedIn&) {
             EXPECT_EQ(files, (Files{{"place.json", "{}"}, {"scripts/Main.luau", "x"}}));
         }},
        {"no place.json", sourceAnswer(zipOf({{"scripts/Main.luau", "x"}})), download(0), false,
         "Downloading the source: the bundle has no place.json", 0},
        {"place.json only below the top", sourceAnswer(zipOf({{"Game/sub/place.json", "{}"}, {"Game/x", "y"}})),
         download(0), false, "Downloading the source: the bundle has no place.json", 0},
        {"not a ZIP", sourceAnswer(notZip), download(0), false, "Downloading the source: " + zipError, 0},
        {"the answer breaks off",
         [brokenOff](SignedIn& env) {
             withGame()(env);
             env.fake.injectFault("GET", "/v1/studio/games/*/source", brokenOff);
         },
         download(0), false, "Downloading the source of game 1001: read failed (error 12030)", 0},
        {"no such route", gameThen("GET", "/v1/studio/games/*/source", 404, "<html></html>"), download(0), false,
         "Downloading the source of game 1001: the backend does not provide this route yet (HTTP 404)", 404},
        {"a game without versions", withGame(), download(0), false,
         "Downloading the source of game 1001: no such version (HTTP 404)", 404},
    };
    runRouteCases(downloads);

    auto publish = [](long long version) {
        return [=](SignedIn& env) { return env.api.publishVersion(1001, version); };
    };
    const std::vector<RouteCase<long long>> publishes = {
        {"an older version goes live", withGame(3), publish(2), true, "", 200,
         [](const long long& live, SignedIn& env) {
             EXPECT_EQ(live, 2);
             EXPECT_EQ(env.fake.currentVersion(1001), 2);
         },
         {"POST", "/v1/studio/games/1001/versions/2/publish", bearerJson(), "{}"}},
        {"an empty answer gives the version asked", gameThen("POST", "/v1/studio/games/*/versions/*/publish", 200, ""),
         publish(4), true, "", 200, [](const long long& live, SignedIn&) { EXPECT_EQ(live, 4); }},
        {"the server names the live version",
         gameThen("POST", "/v1/studio/games/*/versions/*/publish", 200, R"({"currentVersion":9})"), publish(4), true, "",
         200, [](const long long& live, SignedIn&) { EXPECT_EQ(live, 9); }},
        {"a live version that is not a number",
         gameThen("POST", "/v1/studio/games/*/versions/*/publish", 200, R"({"currentVersion":"x"})"), publish(4), true,
         "", 200, [](const long long& live, SignedIn&) { EXPECT_EQ(live, 4); }},
        {"an unknown version", withGame(1), publish(9), false, "Making version 9 live: no such version (HTTP 404)",
         404},
        {"an ended session",
         [](SignedIn& env) {
             withGame(2)(env);
             env.fake.expireSessions();
         },
         publish(2), false, "Making version 2 live: your session has expired or is not valid. Sign in again.", 401},
    };
    runRouteCases(publishes);
}

TEST(GameRouteTest, UploadAndStatus) {
    const std::string bundle = zipOf(kSource);
    auto upload = [bundle](SignedIn& env) { return env.api.uploadVersion(1001, bundle); };
    const std::vector<RouteCase<std::string>> uploads = {
        {"the bundle goes out with its digest", withGame(), upload, true, "", 202,
         [](const std::string& id, SignedIn&) { EXPECT_EQ(id.rfind("upload-", 0), 0u); },
         {"POST",
          "/v1/studio/games/1001/versions",
          {{"Authorization", "Bearer {session}"},
           {"Content-Type", "application/zip"},
           {"X-Brivel-Sha256", sha256Hex(bundle)}},
          bundle}},
        {"a number as the id", gameThen("POST", "/v1/studio/games/*/versions", 202, R"({"uploadId":42})"), upload, true,
         "", 202, [](const std::string& id, SignedIn&) { EXPECT_EQ(id, "42"); }},
        {"an empty id", gameThen("POST", "/v1/studio/games/*/versions", 200, R"({"uploadId":""})"), upload, false,
         "Uploading: the response has no uploadId", 0},
        {"not JSON", gameThen("POST", "/v1/studio/games/*/versions", 201, "accepted"), upload, false,
         "Uploading: the response has no uploadId", 0},
        {"too large for the server", gameThen("POST", "/v1/studio/games/*/versions", 413, R"({"error":"too big"})"),
         upload, false, "Uploading: too big (HTTP 413)", 413},
    };
    runRouteCases(uploads);

    auto status = [](std::string id) { return [=](SignedIn& env) { return env.api.uploadStatus(id); }; };
    auto statusFault = [](int code, std::string body) {
        return [=](SignedIn& env) { env.fault("GET", "/v1/studio/uploads/*", code, body); };
    };
    const std::vector<RouteCase<UploadStatus>> statuses = {
        {"an id is encoded into the path", nullptr, status("a/b c"), false,
         "Checking the upload: no such upload (HTTP 404)", 404, nullptr,
         {"GET", "/v1/studio/uploads/a%2Fb%20c", bearer(), ""}},
        {"tolerant members", statusFault(200, R"({"status":"ready","version":"5","error":null})"), status("u"), true, "",
         200,
         [](const UploadStatus& value, SignedIn&) {
             EXPECT_EQ(value.status, "ready");
             EXPECT_EQ(value.version, 5);
             EXPECT_EQ(value.error, "");
         }},
        {"an array", statusFault(200, "[]"), status("u"), true, "", 200,
         [](const UploadStatus& value, SignedIn&) { EXPECT_EQ(value.status, ""); }},
        {"not JSON", statusFault(200, "ready"), status("u"), false, "Checking the upload: invalid JSON", 0},
    };
    runRouteCases(statuses);
}

TEST(GameRouteTest, WaitingForAnUpload) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;  // status answers in order (the last repeats)
        int timeoutMs;
        bool ok;
        std::string error;
        int status;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"ready at once", {R"({"status":"ready","version":5})"}, 60000, true, "", 200, 1},
        {"ready after processing", {R"({"status":"processing"})", R"({"status":""})", R"({"status":"ready","version":2})"},
         60000, true, "", 200, 3},
        {"ready without a version", {R"({"status":"ready","version":0})"}, 60000, false,
         "the upload is ready but has no version number", 0, 1},
        {"failed without a reason", {R"({"status":"failed","error":""})"}, 60000, false,
         "the backend rejected the upload", 200, 1},
        {"failed with a reason", {R"({"status":"failed","error":"place.json is broken"})"}, 60000, false,
         "place.json is broken", 200, 1},
        {"an unknown status", {R"({"status":"queued"})"}, 60000, false, "unknown upload status \"queued\"", 0, 1},
        {"no time at all", {R"({"status":"processing"})"}, 0, false,
         "the backend is still processing the upload; check again later (upload up-1)", 0, 1},
        {"a status request fails", {R"({"status":"processing"})", "oops"}, 60000, false,
         "Checking the upload: invalid JSON", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedIn env;
        auto answered = std::make_shared<std::atomic<std::size_t>>(0);
        env.fake.server().route("GET", "/v1/studio/uploads/*", [c, answered](const TestRequest&) {
            const std::size_t index = std::min(answered->fetch_add(1), c.answers.size() - 1);
            return TestReply::json(200, c.answers[index]);
        });
        const auto start = std::chrono::steady_clock::now();
        const ApiResult<UploadStatus> result = env.api.waitForUpload("up-1", c.timeoutMs, nullptr, 10);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(env.fake.server().requestCount(), c.requests);
        if (c.ok) {
            EXPECT_GT(result.value.version, 0);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
}

TEST(GameRouteTest, AWaitSeesItsCancelFlagOnlyWhileProcessing) {
    SignedIn env;
    withGame()(env);
    env.fake.setUploadPolls(100);
    const ApiResult<std::string> upload = env.api.uploadVersion(1001, zipOf(kSource));
    ASSERT_TRUE(upload.ok) << upload.error;

    // Set during the sleep after the first processing answer: noticed after the second. Timed
    // from the first request, which a slow machine may take longer than that to make.
    std::atomic<bool> cancel{false};
    env.fake.server().clearRequests();
    std::thread canceller([&] {
        for (int i = 0; i < 10000 && env.fake.server().requestCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    const ApiResult<UploadStatus> cancelled = env.api.waitForUpload(upload.value, 60000, &cancel, 300);
    canceller.join();
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.error, "cancelled");
    EXPECT_EQ(cancelled.status, 0);
    EXPECT_EQ(env.fake.server().requestCount(), 2u);

    // A final first answer wins over a flag that is already set.
    env.fake.setUploadPolls(0);
    const ApiResult<std::string> second = env.api.uploadVersion(1001, zipOf(kSource));
    ASSERT_TRUE(second.ok);
    const ApiResult<UploadStatus> ready = env.api.waitForUpload(second.value, 60000, &cancel, 300);
    EXPECT_TRUE(ready.ok) << ready.error;
    EXPECT_EQ(ready.value.status, "ready");
    EXPECT_EQ(ready.value.version, 2);
}

TEST(GameRouteTest, TheSessionHeaderNeverFollowsARedirectToAnotherHost) {
    SignedIn env;
    test::HttpsTestServer elsewhere;
    elsewhere.route("GET", "/v1/studio/games", [](const TestRequest&) { return TestReply::json(200, "[]"); });
    test::HttpsTestServer plain(test::HttpsTestServer::Options{brivel::test::CertificateKind::Trusted, false});
    env.fake.injectFault("GET", "/v1/studio/games", TestReply::redirect(302, elsewhere.url("/v1/studio/games")));
    const ApiResult<std::vector<StudioGame>> moved = env.api.listGames();
    EXPECT_TRUE(moved.ok) << moved.error;
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].header("Authorization"), nullptr);

    env.fake.injectFault("GET", "/v1/studio/games", TestReply::redirect(302, plain.url("/v1/studio/games")));
    const ApiResult<std::vector<StudioGame>> insecure = env.api.listGames();
    EXPECT_EQ(insecure.error, "Loading your games: receive failed (error 12156)");
    EXPECT_EQ(insecure.status, 0);
    EXPECT_EQ(plain.requestCount(), 0u);
}

}  // namespace
}  // namespace studio::routes
