#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "route_table.h"

namespace studio::routes {
namespace {

constexpr std::int64_t kOtherUser = 8;

int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// The signed-in user's game 1001, with a live server holding `players` unless it is empty.
std::function<void(SignedIn&)> liveGame(std::string players = "") {
    return [players](SignedIn& env) {
        env.fake.addGame(kUser, "Obby");
        if (!players.empty()) env.fake.setLivePlayers(1001, players);
    };
}

std::function<void(SignedIn&)> liveThen(const std::string& method, const std::string& pattern, int status,
                                        std::string body) {
    return [=](SignedIn& env) {
        liveGame()(env);
        env.fault(method, pattern, status, body);
    };
}

TEST(LiveRouteTest, PlayersAndShutdown) {
    using Players = std::vector<LivePlayer>;
    auto players = [](SignedIn& env) { return env.api.livePlayers(1001); };
    auto names = [](std::vector<std::string> expected) {
        return [=](const Players& list, SignedIn&) {
            std::vector<std::string> got;
            for (const LivePlayer& player : list) got.push_back(player.name);
            EXPECT_EQ(got, expected);
        };
    };
    const Sent playersRequest{"GET", "/Getserver=1001/players", bearer(), ""};
    const std::vector<RouteCase<Players>> lists = {
        {"the players of a live server",
         liveGame(R"([{"userId":1,"name":"Ann","joinedAt":"2024-01-01T00:00:00Z"},{"userId":"2","name":"Ben"}])"),
         players, true, "", 200,
         [](const Players& list, SignedIn&) {
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].userId, 1);
             EXPECT_EQ(list[0].joinedAt, "2024-01-01T00:00:00Z");
             EXPECT_EQ(list[1].userId, 2);
             EXPECT_EQ(list[1].joinedAt, "");
         },
         playersRequest},
        {"no live server", liveGame(), players, true, "", 404, names({}), playersRequest},
        {"a base with trailing slashes",
         [](SignedIn& env) {
             liveGame("[]")(env);
             env.api.gameServerBase += "//";
         },
         players, true, "", 200, names({}), playersRequest},
        {"an array with other kinds", liveThen("GET", "/*/players", 200, R"([{"userId":1,"name":"A"},{"name":"B"},3])"),
         players, true, "", 200,
         [](const Players& list, SignedIn&) {
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[1].userId, 0);
         }},
        {"players an object", liveThen("GET", "/*/players", 200, R"({"players":{"a":1}})"), players, true, "", 200,
         names({})},
        {"null", liveThen("GET", "/*/players", 200, "null"), players, true, "", 200, names({})},
        {"not JSON", liveThen("GET", "/*/players", 200, "players"), players, false, "Loading live players: invalid JSON",
         0},
        {"server error", liveThen("GET", "/*/players", 500, ""), players, false, "Loading live players: HTTP 500", 500},
        {"another user's game",
         [](SignedIn& env) {
             env.fake.addAccount(kOtherUser, "Bob");
             env.fake.addGame(kOtherUser, "Theirs");
             env.fake.setLivePlayers(1001, "[]");
         },
         players, false,
         "Loading live players: this game belongs to another account (HTTP 403) (you do not have access)", 403},
        {"a dead host",
         [](SignedIn& env) { env.api.gameServerBase = "https://127.0.0.1:" + std::to_string(closedPort()); }, players,
         false, "Loading live players: send failed (error 12029): cannot connect to the server", 0},
    };
    runRouteCases(lists);

    auto shutdown = [](SignedIn& env) { return env.api.shutdownServers(1001); };
    const std::vector<RouteCase<bool>> shutdowns = {
        {"live servers stop", liveGame(R"([{"userId":1}])"), shutdown, true, "", 200,
         [](const bool& done, SignedIn& env) {
             EXPECT_TRUE(done);
             EXPECT_FALSE(env.fake.hasLiveServers(1001));
         },
         {"POST", "/Getserver=1001/shutdown", bearerJson(), "{}"}},
        {"204 succeeds", liveThen("POST", "/*/shutdown", 204, ""), shutdown, true, "", 204,
         [](const bool& done, SignedIn&) { EXPECT_TRUE(done); }},
        {"409 fails", liveThen("POST", "/*/shutdown", 409, R"({"error":"busy"})"), shutdown, false,
         "Shutting down servers: busy (HTTP 409)", 409, [](const bool& done, SignedIn&) { EXPECT_FALSE(done); }},
        {"an ended session",
         [](SignedIn& env) {
             liveGame("[]")(env);
             env.fake.expireSessions();
         },
         shutdown, false, "Shutting down servers: your session has expired or is not valid. Sign in again.", 401},
    };
    runRouteCases(shutdowns);
}

TEST(LiveRouteTest, ErrorReports) {
    auto report = [](std::string message, std::string stack) {
        return [=](SignedIn& env) { return env.api.reportError(1001, 3, "runtime", message, stack); };
    };
    auto sentMember = [](const char* key, std::string expected) {
        return [=](const bool&, SignedIn& env) {
            const nlohmann::json body = nlohmann::json::parse(env.fake.server().requests().front().body);
            EXPECT_EQ(body[key].get<std::string>(), expected);
        };
    };
    const std::string longMessage(5000, 'm');
    const std::string accented = std::string(3999, 'a') + "\xC3\xA9";
    const std::vector<RouteCase<bool>> cases = {
        {"a report", nullptr, report("boom", "line 1"), true, "", 204,
         [](const bool& done, SignedIn& env) {
             EXPECT_TRUE(done);
             ASSERT_EQ(env.fake.errorReports().size(), 1u);
             EXPECT_EQ(env.fake.errorReports()[0].userId, kUser);
         },
         {"POST", "/v1/studio/errors", bearerJson(),
          R"({"gameId":1001,"kind":"runtime","message":"boom","stack":"line 1","version":3})"}},
        {"a long message is cut", nullptr, report(longMessage, std::string(100, 's')), true, "", 204,
         [=](const bool&, SignedIn& env) {
             const nlohmann::json body = nlohmann::json::parse(env.fake.server().requests().front().body);
             EXPECT_EQ(body["message"].get<std::string>(), longMessage.substr(0, 4000));
             EXPECT_EQ(body["stack"].get<std::string>(), std::string(100, 's'));
         }},
        {"the cut keeps whole characters", nullptr, report(accented, ""), true, "", 204,
         sentMember("message", std::string(3999, 'a'))},
        {"a long stack is cut", nullptr, report("m", std::string(16001, 's')), true, "", 204,
         sentMember("stack", std::string(16000, 's'))},
        {"bytes that are not UTF-8 are replaced", nullptr, report("bad \xFF byte", ""), true, "", 204,
         sentMember("message", "bad \xEF\xBF\xBD byte")},
        {"server error", [](SignedIn& env) { env.fault("POST", "/v1/studio/errors", 500, ""); }, report("m", ""),
         false, "Reporting an error: HTTP 500", 500},
    };
    runRouteCases(cases);
}

}  // namespace
}  // namespace studio::routes
