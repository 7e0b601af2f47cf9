// The sync worker against the game-server host: requests, cadence, back-off, the end of the
// session, leaving, and chat in both directions.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/TempMultiplayerFixture.h"
#include "platform/CurlHttpClient.h"
#include "support/gameserver/FakeGameServer.h"
#include "support/http/FakeHttpClient.h"

namespace brivel {
namespace {

HttpResponse ok(const std::string& body = "{}") { return HttpResponse{200, body, {}, ""}; }

TempMultiplayerConfig configFor(const std::string& url, const std::string& ticket = "T-secret",
                                const std::string& token = "", std::int32_t intervalMs = 100) {
    return TempMultiplayerConfig{url, 42, ticket, token, 7, intervalMs, 5000};
}

// Records what the callbacks receive.
struct Received {
    std::vector<std::string> system;
    std::vector<std::string> chat;
    std::vector<std::string> ended;

    void attach(TempMultiplayer& sync) {
        sync.onSystemMessage = [this](const std::string& text) { system.push_back(text); };
        sync.onChatMessage = [this](const std::string& name, const std::string& text) {
            chat.push_back(name + ": " + text);
        };
        sync.onEnded = [this](const std::string& reason, const std::string& message) {
            ended.push_back(reason + ": " + message);
        };
    }
};

TEST(TempMultiplayerTest, UrlsOfTheRoutes) {
    test::FakeHttpClient http;
    test::TempGame game;
    TempMultiplayer sync(http, configFor("https://games.example"), *game.model);
    EXPECT_EQ(sync.url(""), "https://games.example/Getserver=42");
    EXPECT_EQ(sync.url("sync"), "https://games.example/Getserver=42/sync");
}

TEST(TempMultiplayerTest, RequestsCarryTheStateAndChatInKeyOrder) {
    test::FakeHttpClient http;
    http.setHandler([](const HttpRequest&) { return ok(); });
    test::TempGame game;
    auto sync = std::make_unique<TempMultiplayer>(http, configFor("https://h", "T", "tok", 20), *game.model);
    sync->chatRules = test::privateChatRules();
    sync->start();
    ASSERT_TRUE(test::pollUntil([&] { return http.requestCount() >= 1; }));

    const HttpRequest first = http.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.url, "https://h/Getserver=42/sync");
    EXPECT_EQ(first.timeoutMs, 5000);
    EXPECT_EQ(first.maxResponseBytes, 2097152u);
    EXPECT_EQ(first.headers, (std::map<std::string, std::string>{{"Accept", "application/json"},
                                                                 {"Authorization", "Bearer tok"},
                                                                 {"Content-Type", "application/json"}}));
    // No character yet: no state members.
    EXPECT_EQ(first.body, R"({"chat":[],"lastChatId":0,"ticket":"T"})");

    auto local = game.addLocalPlayer(7, true, {1, 2, 3});
    auto character = local->character();
    auto root = character->PrimaryPart.lock();
    root->AssemblyLinearVelocity = {3, 9, 4};
    std::dynamic_pointer_cast<Humanoid>(character->findFirstChildWhichIsA("Humanoid"))->state = HumanoidStateType::Jumping;
    sync->sendChat("hi\tthere");
    sync->update(1.0 / 60);
    const std::string wanted =
        R"({"chat":["hithere"],"lastChatId":0,"position":[1.0,2.0,3.0],"speed":5.0,"state":"Jumping","ticket":"T","yaw":0.0})";
    const std::string plain = R"({"chat":[],"lastChatId":0,"position":[1.0,2.0,3.0],"speed":5.0,"state":"Jumping","ticket":"T","yaw":0.0})";
    ASSERT_TRUE(test::pollUntil([&] {
        auto requests = http.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const HttpRequest& r) { return r.body == wanted; }) &&
               requests.back().body == plain;
    }));

    // Once known, the state keeps being sent after the character is gone.
    character->destroy();
    character.reset();
    root.reset();
    sync->update(1.0 / 60);
    const std::size_t seen = http.requestCount();
    ASSERT_TRUE(test::pollUntil([&] { return http.requestCount() > seen + 1; }));
    EXPECT_EQ(http.lastRequest().body, plain);
}

TEST(TempMultiplayerTest, StatesOfTheLocalHumanoid) {
    struct Case {
        HumanoidStateType state;
        bool humanoid;
        const char* sent;
    };
    const Case cases[] = {{HumanoidStateType::Freefall, true, "Freefall"},
                          {HumanoidStateType::Dead, true, "Dead"},
                          {HumanoidStateType::Climbing, true, "Running"},
                          {HumanoidStateType::Jumping, false, "Running"}};
    for (const Case& c : cases) {
        test::FakeHttpClient http;
        http.setHandler([](const HttpRequest&) { return ok(); });
        test::TempGame game;
        auto local = game.addLocalPlayer(7, true);
        auto humanoid = std::dynamic_pointer_cast<Humanoid>(local->character()->findFirstChildWhichIsA("Humanoid"));
        humanoid->state = c.state;
        if (!c.humanoid) humanoid->destroy();
        TempMultiplayer sync(http, configFor("https://h", "T", "", 10), *game.model);
        sync.update(0);
        sync.start();
        ASSERT_TRUE(test::pollUntil([&] { return http.requestCount() >= 1; }));
        EXPECT_NE(http.requests()[0].body.find(std::string("\"state\":\"") + c.sent + "\""), std::string::npos)
            << c.sent << " in " << http.requests()[0].body;
    }
}

TEST(TempMultiplayerTest, RequestsKeepTheIntervalFromRequestStart) {
    test::FakeGameServer host;
    host.addPlayer("T-secret", 7, "Ann");
    CurlHttpClient transport("BrivelClient/test", false);
    test::TempGame game;

    auto gaps = [&](int delayMs) {
        host.setReplyDelayMs(delayMs);
        const std::size_t before = host.syncTimes().size();
        auto sync = std::make_unique<TempMultiplayer>(transport, configFor(host.baseUrl()), *game.model);
        sync->start();
        EXPECT_TRUE(test::pollUntil([&] { return host.syncTimes().size() >= before + 5; }));
        sync.reset();
        auto times = host.syncTimes();
        std::vector<double> result;
        for (std::size_t i = before + 1; i < before + 5; ++i) result.push_back(times[i] - times[i - 1]);
        return result;
    };
    // Arrival times at the server carry each connection's set-up time, so single gaps vary by
    // a few tens of milliseconds; their mean shows the cadence.
    auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (double v : values) sum += v;
        return values.empty() ? 0 : sum / static_cast<double>(values.size());
    };
    const std::vector<double> fast = gaps(30);
    // Connection set-up moves single arrivals by tens of milliseconds under load; polling as
    // soon as each 30 ms reply arrives would give a mean near 30 ms, waiting 100 ms after each
    // reply one near 130 ms.
    EXPECT_GT(mean(fast), 75) << "a 30 ms server still gets about one request per 100 ms";
    EXPECT_LT(mean(fast), 150);
    const std::vector<double> slow = gaps(150);
    for (double gap : slow) EXPECT_GT(gap, 120) << "one request at a time";
    EXPECT_GT(mean(slow), 145);
    EXPECT_LT(mean(slow), 240) << "a slow server is polled back to back";
}

TEST(TempMultiplayerTest, AServerThatIsDownIsRetriedEveryTwoSecondsQuietly) {
    test::FakeGameServer host;
    host.addPlayer("T-secret", 7, "Ann");
    host.setDown(true);
    CurlHttpClient transport("BrivelClient/test", false);
    test::TempGame game;
    test::LogCapture log;
    Received received;
    {
        TempMultiplayer sync(transport, configFor(host.baseUrl()), *game.model);
        sync.chatRules = test::privateChatRules();
        received.attach(sync);
        sync.sendChat("first");
        sync.start();
        ASSERT_TRUE(test::pollUntil([&] { return !received.system.empty(); }, [&] { sync.update(0.01); }));
        EXPECT_EQ(received.system, std::vector<std::string>{"Lost connection to the game server, retrying..."});
        sync.sendChat("second");
        host.setDown(false);
        ASSERT_TRUE(test::pollUntil([&] { return received.system.size() == 2; }, [&] { sync.update(0.01); }, 4000));
        // Connected only now: no sync had succeeded before.
        EXPECT_EQ(received.system[1], "Connected to the multiplayer server.");
    }
    const auto times = host.syncTimes();
    ASSERT_GE(times.size(), 2u);
    EXPECT_GT(times[1] - times[0], 1900);
    EXPECT_LT(times[1] - times[0], 2600);
    EXPECT_EQ(host.chatLog(), (std::vector<std::string>{"Ann: first", "Ann: second"}));
    EXPECT_EQ(log.count("WARN [Multiplayer] Sync failed: HTTP 503"), 1u);
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("T-secret"), std::string::npos) << line;
}

// "Connected" only once a sync has succeeded; a loss after that and the way back are told too.
TEST(TempMultiplayerTest, ConnectedAfterTheFirstSyncThenLostAndReconnected) {
    test::FakeGameServer host;
    host.addPlayer("T-secret", 7, "Ann");
    CurlHttpClient transport("BrivelClient/test", false);
    test::TempGame game;
    test::LogCapture log;
    Received received;
    TempMultiplayer sync(transport, configFor(host.baseUrl()), *game.model);
    received.attach(sync);
    sync.update(0.01);
    EXPECT_TRUE(received.system.empty()) << "nothing before the worker runs";
    sync.start();
    ASSERT_TRUE(test::pollUntil([&] { return !received.system.empty(); }, [&] { sync.update(0.01); }));
    EXPECT_EQ(received.system, std::vector<std::string>{"Connected to the multiplayer server."});
    host.setDown(true);
    ASSERT_TRUE(test::pollUntil([&] { return received.system.size() == 2; }, [&] { sync.update(0.01); }));
    host.setDown(false);
    ASSERT_TRUE(test::pollUntil([&] { return received.system.size() == 3; }, [&] { sync.update(0.01); }, 4000));
    EXPECT_EQ(received.system, (std::vector<std::string>{"Connected to the multiplayer server.",
                                                         "Lost connection to the game server, retrying...",
                                                         "Reconnected to the game server."}));
}

TEST(TempMultiplayerTest, ForbiddenAndGoneEndTheSession) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string ended;
    };
    const std::vector<Case> cases = {
        {"banned with a message", 403, R"({"error":"You are banned from this game"})",
         "banned: You are banned from this game"},
        {"gone with an empty body", 410, "", "shutdown: HTTP 410"},
        {"gone with a message", 410, R"({"error":"The server is shutting down"})",
         "shutdown: The server is shutting down"},
        {"gone with a non-string error", 410, R"({"error":5})", "shutdown: HTTP 410"},
        {"forbidden with a body that is not JSON", 403, "nope", "banned: HTTP 403"},
    };
    for (const Case& c : cases) {
        test::FakeHttpClient http;
        http.setHandler([&](const HttpRequest& request) {
            if (request.url.ends_with("/leave")) return ok();
            return HttpResponse{c.status, c.body, {}, ""};
        });
        test::TempGame game;
        Received received;
        {
            TempMultiplayer sync(http, configFor("https://h", "T", "", 10), *game.model);
            sync.chatRules = test::privateChatRules();
            received.attach(sync);
            sync.sendChat("lost");
            sync.start();
            ASSERT_TRUE(test::pollUntil([&] { return !received.ended.empty(); }, [&] { sync.update(0.01); }))
                << c.what;
            // No further syncs; onEnded once.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            sync.update(0.01);
            EXPECT_EQ(http.requestCount(), 1u) << c.what;
        }
        EXPECT_EQ(received.ended, std::vector<std::string>{c.ended}) << c.what;
        EXPECT_TRUE(received.system.empty()) << c.what;
        const auto requests = http.requests();
        ASSERT_EQ(requests.size(), 2u) << c.what;
        EXPECT_EQ(requests[1].url, "https://h/Getserver=42/leave") << "leave follows the end";
    }
}

TEST(TempMultiplayerTest, OtherFailuresAreRetried) {
    for (int status : {0, 401, 404, 500}) {
        test::FakeHttpClient http;
        http.push(HttpResponse{status, "{}", {}, status == 0 ? "Could not connect" : ""});
        http.setHandler([](const HttpRequest&) { return ok(R"([])"); });
        test::TempGame game;
        test::LogCapture log;
        Received received;
        TempMultiplayer sync(http, configFor("https://h", "T", "", 10), *game.model);
        received.attach(sync);
        sync.start();
        ASSERT_TRUE(test::pollUntil([&] { return !received.system.empty(); }, [&] { sync.update(0.01); }));
        const std::string error = status == 0 ? "Could not connect" : "HTTP " + std::to_string(status);
        EXPECT_EQ(log.count("WARN [Multiplayer] Sync failed: " + error), 1u) << status;
        EXPECT_TRUE(received.ended.empty());
    }
}

TEST(TempMultiplayerTest, LeavingOnDestroy) {
    test::FakeHttpClient http;
    http.setHandler([](const HttpRequest&) { return HttpResponse{500, "", {}, ""}; });
    test::TempGame game;
    test::LogCapture log;
    { TempMultiplayer sync(http, configFor("https://h", "T\"1", "tok"), *game.model); }
    ASSERT_EQ(http.requestCount(), 1u) << "destroying without start still leaves";
    const HttpRequest leave = http.lastRequest();
    EXPECT_EQ(leave.method, "POST");
    EXPECT_EQ(leave.url, "https://h/Getserver=42/leave");
    EXPECT_EQ(leave.timeoutMs, 3000);
    EXPECT_EQ(leave.body, R"({"ticket":"T\"1"})");
    EXPECT_EQ(leave.headers.at("Authorization"), "Bearer tok");
    EXPECT_EQ(log.count("WARN [Multiplayer] Leave request failed: 500"), 1u);

    test::FakeGameServer host;
    host.addPlayer("T-secret", 7, "Ann");
    CurlHttpClient transport("BrivelClient/test", false);
    {
        TempMultiplayer sync(transport, configFor(host.baseUrl()), *game.model);
        sync.start();
        ASSERT_TRUE(test::pollUntil([&] { return !host.syncTimes().empty(); }));
    }
    EXPECT_EQ(host.leaves(), std::vector<std::string>{"T-secret"});
}

TEST(TempMultiplayerTest, IncomingChatSkipsEchoesAndSeenLines) {
    test::FakeHttpClient http;
    http.pushJson(200, R"({"chat": [{"id": 1, "userId": 7, "name": "Me", "text": "mine"},
                                    {"id": 2, "userId": 5, "name": "Bo", "text": "hello"}]})");
    http.pushJson(200, R"({"chat": [{"id": 2, "userId": 5, "name": "Bo", "text": "hello"},
                                    {"id": 0, "userId": 6, "text": "no id"},
                                    {"id": 3, "userId": 6, "name": "", "text": "unnamed"}]})");
    http.pushJson(200, R"({"chat": [{"id": 0, "userId": 6, "name": "Cy", "text": "no id again"}]})");
    http.setHandler([](const HttpRequest&) { return ok(); });
    test::TempGame game;
    Received received;
    TempMultiplayer sync(http, configFor("https://h", "T", "", 10), *game.model);
    received.attach(sync);
    sync.start();
    ASSERT_TRUE(test::pollUntil([&] { return received.chat.size() >= 4; }, [&] { sync.update(0.01); }));
    EXPECT_EQ(received.chat, (std::vector<std::string>{"Bo: hello", "Player6: no id", "Player6: unnamed",
                                                      "Cy: no id again"}));
    const auto requests = http.requests();
    EXPECT_NE(requests[1].body.find("\"lastChatId\":2"), std::string::npos) << "the echo advanced it";
    EXPECT_NE(requests[2].body.find("\"lastChatId\":3"), std::string::npos);
}

TEST(TempMultiplayerTest, OutgoingChatRulesAndQueueLimit) {
    test::FakeHttpClient http;
    http.setHandler([](const HttpRequest&) { return ok(); });
    test::TempGame game;
    Received received;
    {
        TempMultiplayer sync(http, configFor("https://h", "T", "", 10), *game.model);
        received.attach(sync);
        sync.chatRules = [](std::string&, double) { return true; };
        for (int i = 1; i <= 21; ++i) sync.sendChat("line" + std::to_string(i));
        EXPECT_TRUE(received.system.empty()) << "a 21st line is dropped without a message";
        sync.chatRules = test::privateChatRules();
        for (int i = 0; i < 7; ++i) sync.sendChat("more");
        EXPECT_EQ(received.system, std::vector<std::string>{"You are sending messages too quickly."});
        sync.start();
        ASSERT_TRUE(test::pollUntil([&] { return http.requestCount() >= 1; }));
    }
    std::string lines;
    for (int i = 1; i <= 20; ++i) lines += (i > 1 ? ",\"line" : "\"line") + std::to_string(i) + "\"";
    EXPECT_EQ(http.requests()[0].body, R"({"chat":[)" + lines + R"(],"lastChatId":0,"ticket":"T"})");
}

}  // namespace
}  // namespace brivel
