// The reader of sync replies, and owner commands verified and run once.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "classes/Scripts.h"
#include "net/TempMultiplayerFixture.h"
#include "platform/Crypto.h"
#include "platform/Hex.h"
#include "support/http/FakeHttpClient.h"

namespace brivel {
namespace {

using Snapshot = TempMultiplayer::Snapshot;

Snapshot parsed(const std::string& body) {
    Snapshot snapshot;
    std::string error;
    EXPECT_TRUE(TempMultiplayer::parseSync(body, snapshot, error)) << body << ": " << error;
    return snapshot;
}

TEST(SyncReplyTest, OnlyAJsonObjectIsAReply) {
    Snapshot snapshot;
    snapshot.chat.push_back({1, 2, "n", "kept"});
    std::string error;
    EXPECT_FALSE(TempMultiplayer::parseSync("[1, 2]", snapshot, error));
    EXPECT_EQ(error, "response is not a JSON object");
    EXPECT_FALSE(TempMultiplayer::parseSync("{\"players\": ", snapshot, error));
    EXPECT_EQ(error.rfind("invalid JSON (", 0), 0u) << error;
    EXPECT_EQ(error.back(), ')');
    EXPECT_EQ(snapshot.chat.size(), 1u);  // unchanged on failure

    snapshot = parsed(R"({"players": 5, "chat": {}, "commands": "x", "other": [1]})");
    EXPECT_TRUE(snapshot.players.empty());
    EXPECT_TRUE(snapshot.chat.empty());
    EXPECT_TRUE(snapshot.commands.empty());
    EXPECT_TRUE(parsed("{}").players.empty());
}

TEST(SyncReplyTest, PlayerEntriesAreReadTolerantly) {
    const Snapshot snapshot = parsed(R"({"players": [
        7,
        {"id": 7, "pos": {"X": 1, "y": 2, "Z": 3}},
        {"userId": null, "UserId": 5, "name": "", "displayName": "ignored", "position": [1, 2, 3, 4]},
        {"userId": 0, "position": [0, 0, 0]},
        {"userId": "8", "position": [0, 0, 0]},
        {"userId": 9, "position": [1, 2], "x": 4, "Y": 5, "z": 6, "Name": "Nine"},
        {"userId": 10, "position": {"x": 1, "y": 2}},
        {"userId": 11, "position": [1, "2", 3]},
        {"userId": 12.9, "name": "Twelve", "Position": [0, 1, 0], "yaw": "3", "Yaw": 1.5,
         "state": "Jumping", "speed": 1000, "t": 1500},
        {"userId": 13, "position": [0, 0, 0], "speed": 1000.5, "t": -1, "state": "abcdefghijklmnopqrstuvwxyz0123456"},
        {"userId": 14, "position": [0, 0, 0], "hats": [5, 5, 0, 7.0, 9, 11, 12], "updatedAt": 0},
        {"userId": 15, "position": [0, 0, 0], "bodyColors": {"head": "#ff0000"}, "rotation": 0.25}
    ]})");
    ASSERT_EQ(snapshot.players.size(), 7u);
    const auto& seven = snapshot.players[0];
    EXPECT_EQ(seven.userId, 7);
    EXPECT_EQ(seven.name, "Player7");
    EXPECT_EQ(seven.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(seven.yaw, 0);
    EXPECT_EQ(seven.state, "");
    EXPECT_EQ(seven.speed, -1);
    EXPECT_EQ(seven.time, -1);

    const auto& five = snapshot.players[1];
    EXPECT_EQ(five.userId, 5);
    EXPECT_EQ(five.name, "Player5");  // the first string wins even when empty
    EXPECT_EQ(five.position, (Vec3{1, 2, 3}));

    const auto& nine = snapshot.players[2];
    EXPECT_EQ(nine.name, "Nine");
    EXPECT_EQ(nine.position, (Vec3{4, 5, 6}));

    const auto& twelve = snapshot.players[3];
    EXPECT_EQ(twelve.userId, 12);
    EXPECT_EQ(twelve.yaw, 1.5);
    EXPECT_EQ(twelve.state, "Jumping");
    EXPECT_EQ(twelve.speed, 1000);
    EXPECT_DOUBLE_EQ(twelve.time, 1.5);

    const auto& thirteen = snapshot.players[4];
    EXPECT_EQ(thirteen.speed, -1);
    EXPECT_EQ(thirteen.time, -1);
    EXPECT_EQ(thirteen.state, "");  // 33 bytes

    const auto& fourteen = snapshot.players[5];
    EXPECT_EQ(fourteen.avatar.hatIds, (std::vector<long long>{5, 9, 11}));
    EXPECT_EQ(fourteen.time, 0);

    const auto& fifteen = snapshot.players[6];
    EXPECT_TRUE(fifteen.avatar.head.valid);
    EXPECT_FALSE(fifteen.avatar.torso.valid);
    EXPECT_EQ(fifteen.yaw, 0.25);
}

TEST(SyncReplyTest, BodyColoursAreReadInTheAvatarNotationsAndNothingElseFromThem) {
    const Snapshot snapshot = parsed(R"({"players": [
        {"userId": 1, "position": [0, 0, 0], "bodyColors": {"headColor": "#ff0000", "Torso Color": [0, 255, 0],
         "leftArmColor3": {"r": 0, "g": 0, "b": 1}, "RightArmColorId": 1, "items": [5], "hats": [6]}},
        {"userId": 2, "position": [0, 0, 0], "bodyColors": {"cape": "#ffffff"}, "hats": [3]}
    ]})");
    ASSERT_EQ(snapshot.players.size(), 2u);
    const AvatarData& dressed = snapshot.players[0].avatar;
    EXPECT_TRUE(dressed.head.valid);
    EXPECT_EQ(dressed.head.color, (Color3{1, 0, 0}));
    EXPECT_EQ(dressed.torso.color, (Color3{0, 1, 0}));
    EXPECT_EQ(dressed.leftArm.color, (Color3{0, 0, 1}));
    EXPECT_TRUE(dressed.rightArm.valid);
    EXPECT_FALSE(dressed.leftLeg.valid);
    EXPECT_TRUE(dressed.itemIds.empty());
    EXPECT_TRUE(dressed.hatIds.empty());

    const AvatarData& plain = snapshot.players[1].avatar;
    EXPECT_FALSE(plain.head.valid || plain.torso.valid || plain.leftArm.valid || plain.rightArm.valid);
    EXPECT_EQ(plain.hatIds, (std::vector<long long>{3}));
}

TEST(SyncReplyTest, ChatAndCommandEntries) {
    std::string commands;
    for (int i = 1; i <= 17; ++i) {
        if (i > 1) commands += ",";
        commands += R"({"action": "runLua", "id": )" + std::to_string(i) + R"j(, "source": "print(1)"})j";
    }
    const Snapshot snapshot = parsed(R"({"chat": [
        {"id": 3, "userId": 4, "name": "Ann", "text": "hi"},
        {"Id": 4, "UserId": 5, "from": "Bo", "message": "yo"},
        {"id": 5, "text": ""},
        {"id": 6},
        "text",
        {"Text": "anonymous"}
    ], "commands": [
        {"action": "runlua", "id": 90}, {"id": 91}, {"action": 1, "id": 92},
        {"action": "runLua", "id": 100, "placeId": 42, "target": "*", "issuedAt": 77, "nonce": "n",
         "signature": "s", "source": "x"},)" + commands + "]}");
    ASSERT_EQ(snapshot.chat.size(), 3u);
    EXPECT_EQ(snapshot.chat[0].id, 3);
    EXPECT_EQ(snapshot.chat[0].userId, 4);
    EXPECT_EQ(snapshot.chat[0].name, "Ann");
    EXPECT_EQ(snapshot.chat[1].name, "Bo");
    EXPECT_EQ(snapshot.chat[1].text, "yo");
    EXPECT_EQ(snapshot.chat[2].id, 0);
    EXPECT_EQ(snapshot.chat[2].name, "");
    ASSERT_EQ(snapshot.commands.size(), 16u);
    const owner::OwnerScript& first = snapshot.commands[0];
    EXPECT_EQ(first.id, 100);
    EXPECT_EQ(first.placeId, 42);
    EXPECT_EQ(first.target, "*");
    EXPECT_EQ(first.issuedAt, 77);
    EXPECT_EQ(first.nonce, "n");
    EXPECT_EQ(first.signature, "s");
    EXPECT_EQ(first.source, "x");
    EXPECT_EQ(snapshot.commands[15].id, 15);
}

// Signs owner commands with a key of the test's own.
class OwnerCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        crypto::Ed25519Seed seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 5 + 3);
        crypto::Ed25519PublicKey publicKey{};
        crypto::ed25519KeyPair(seed, secretKey, publicKey);
        key = toHex(publicKey.data(), publicKey.size());
    }

    nlohmann::json command(std::int64_t id, std::int64_t placeId, const std::string& nonce,
                           const std::string& source) const {
        owner::OwnerScript script;
        script.id = id;
        script.placeId = placeId;
        script.target = "*";
        script.issuedAt = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        script.nonce = nonce;
        script.source = source;
        const std::string message = owner::signedMessage(script);
        auto signature = crypto::ed25519Sign(message.data(), message.size(), secretKey);
        return {{"action", "runLua"}, {"id", id}, {"placeId", placeId}, {"target", "*"},
                {"issuedAt", script.issuedAt}, {"nonce", nonce},
                {"signature", toHex(signature.data(), signature.size())}, {"source", source}};
    }

    std::unique_ptr<TempMultiplayer> makeSync(test::TempGame& game) {
        TempMultiplayerConfig config{"https://host.invalid", 42, "T", "", 7, 10, 5000};
        auto sync = std::make_unique<TempMultiplayer>(http, config, *game.model);
        sync->ownerPublicKey = key;
        return sync;
    }

    std::vector<std::shared_ptr<Instance>> ownerScripts(const std::shared_ptr<Player>& player) const {
        std::vector<std::shared_ptr<Instance>> found;
        for (const auto& child : player->findFirstChild("PlayerScripts")->children()) found.push_back(child);
        return found;
    }

    crypto::Ed25519SecretKey secretKey{};
    std::string key;
    test::FakeHttpClient http;
};

TEST_F(OwnerCommandTest, VerifiedCommandsRunOnceAndReplaysAreRefused) {
    const std::string nonceA = "0123456789abcdef0123456789abcdef";
    const std::string nonceB = "fedcba9876543210fedcba9876543210";
    nlohmann::json first = {{"commands", {command(5, 42, nonceA, "print('hi')"), command(6, 99, nonceB, "x()")}}};
    nlohmann::json replay = {{"commands", {command(5, 42, nonceA, "print('hi')")}}};
    http.pushJson(200, first.dump());
    http.pushJson(200, replay.dump());
    http.setHandler([](const HttpRequest&) { return HttpResponse{200, "{}", {}, ""}; });

    test::TempGame game;
    auto local = game.addLocalPlayer(7, false);
    test::LogCapture log;
    {
        auto sync = makeSync(game);
        sync->start();
        ASSERT_TRUE(test::pollUntil([&] { return log.count("WARN [Owner] Rejected owner script 5: owner script was already run") == 1; },
                                    [&] { sync->update(1.0 / 60); }));
    }
    const auto scripts = ownerScripts(local);
    ASSERT_EQ(scripts.size(), 1u);
    auto script = std::dynamic_pointer_cast<LocalScript>(scripts[0]);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->Name, "OwnerScript_5");
    EXPECT_EQ(script->Source, "print('hi')");
    EXPECT_FALSE(script->Archivable);
    EXPECT_EQ(log.count("INFO [Owner] Running owner script 5 (11 bytes)"), 1u);
    EXPECT_EQ(log.count("WARN [Owner] Rejected owner script 6: owner script is for place 99"), 1u);
}

TEST_F(OwnerCommandTest, CommandsWaitForTheLocalPlayer) {
    http.pushJson(200, nlohmann::json{{"commands", {command(8, 42, std::string(32, 'a'), "go()")}}}.dump());
    http.setHandler([](const HttpRequest&) { return HttpResponse{200, "{}", {}, ""}; });
    test::TempGame game;
    auto sync = makeSync(game);
    sync->start();
    // The first reply is filed before the second request leaves.
    ASSERT_TRUE(test::pollUntil([&] { return http.requestCount() >= 2; }));
    sync->update(1.0 / 60);
    auto local = game.addLocalPlayer(7, false);
    EXPECT_TRUE(ownerScripts(local).empty());
    sync->update(1.0 / 60);
    ASSERT_EQ(ownerScripts(local).size(), 1u);
    EXPECT_EQ(ownerScripts(local)[0]->Name, "OwnerScript_8");
}

TEST_F(OwnerCommandTest, WithoutPlayerScriptsTheCommandGoesUnderThePlayer) {
    http.pushJson(200, nlohmann::json{{"commands", {command(9, 42, std::string(32, 'b'), "go()")}}}.dump());
    http.setHandler([](const HttpRequest&) { return HttpResponse{200, "{}", {}, ""}; });
    test::TempGame game;
    auto local = game.addLocalPlayer(7, false);
    local->findFirstChild("PlayerScripts")->destroy();
    auto sync = makeSync(game);
    sync->start();
    ASSERT_TRUE(test::pollUntil([&] { return local->findFirstChild("OwnerScript_9") != nullptr; },
                                [&] { sync->update(1.0 / 60); }));
}

}  // namespace
}  // namespace brivel
