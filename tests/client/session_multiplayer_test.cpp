// Temporary multiplayer inside game sessions: two clients of one place seeing each other and
// chatting through the game-server host, and the end of the session reaching the HUD.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "SessionFixture.h"
#include "render/LogCapture.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "core/BasePart.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "gui/GameUiImpl.h"
#include "net/TempMultiplayer.h"
#include "platform/Crypto.h"
#include "platform/Hex.h"
#include "script/host/OwnerScripts.h"
#include "platform/BrivelApi.h"
#include "platform/CurlHttpClient.h"
#include "support/gameserver/FakeGameServer.h"
#include "support/http/FakeWebApi.h"

namespace brivel {
namespace {

constexpr std::int64_t kPlaceId = 42;

class SessionMultiplayer : public test::SessionFixture {
protected:
    SessionMultiplayer() : transport("BrivelClient/test", false) {
        host.addPlayer("ticket-ann", 11, "Ann");
        host.addPlayer("ticket-bo", 12, "Bo");
        ApiConfig apiConfig = web.config();
        apiConfig.gameServerUrl = host.baseUrl();
        api = std::make_unique<BrivelApi>(apiConfig, transport);
        // The shipped animation clips, which remote avatars play.
        std::filesystem::copy(std::filesystem::path(BRIVEL_SOURCE_DIR) / "data" / "assets" / "animations",
                              programDir / "assets" / "animations", std::filesystem::copy_options::recursive);
    }

    SessionInfo record(const std::string& ticket, std::int64_t userId, const std::string& name) {
        SessionInfo info = singlePlayer(test::placeJson());
        info.gameId = kPlaceId;
        info.serverTicket = ticket;
        info.session.userId = userId;
        info.session.displayName = name;
        info.session.sessionToken = "token-" + name;
        return info;
    }

    std::unique_ptr<GameSession> startClient(const std::string& ticket, std::int64_t userId, const std::string& name) {
        auto client = std::make_unique<GameSession>(config, api.get());
        client->impl().headless = true;
        client->impl().headlessWidth = 160;
        client->impl().headlessHeight = 90;
        std::string error;
        EXPECT_TRUE(client->start(record(ticket, userId, name), error)) << error;
        return client;
    }

    static void step(GameSession& client) {
        GameSession::Impl& state = client.impl();
        state.clock.last = GameSession::Impl::Clock::now() - std::chrono::milliseconds(16);
        state.frame();
        state.clock.last = state.clock.frameStart;
    }

    static std::shared_ptr<Player> playerOf(GameSession& client, long long userId) {
        return client.impl().dataModel->players<Players>()->playerByUserId(userId);
    }

    static std::vector<std::string> hudLines(GameSession& client) {
        std::vector<std::string> lines;
        if (!client.impl().gameUi) return lines;
        for (const auto& message : client.impl().gameUi->impl().messages)
            lines.push_back(message.system ? message.text : message.name + ": " + message.text);
        return lines;
    }

    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Runs frames of both clients until `done` holds, for at most 5 s.
    bool runUntil(GameSession& a, GameSession* b, const std::function<bool()>& done) {
        for (int i = 0; i < 300; ++i) {
            step(a);
            if (b) step(*b);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    test::FakeGameServer host;
    test::FakeWebApi web;
    CurlHttpClient transport;
    std::unique_ptr<BrivelApi> api;
};

TEST_F(SessionMultiplayer, TwoClientsSeeEachOtherAndChat) {
    auto ann = startClient("ticket-ann", 11, "Ann");
    auto bo = startClient("ticket-bo", 12, "Bo");
    ASSERT_TRUE(ann->impl().tempMultiplayer);
    ASSERT_TRUE(runUntil(*ann, nullptr, [&] { return contains(hudLines(*ann), "Connected to the multiplayer server."); }));

    ASSERT_TRUE(runUntil(*ann, bo.get(), [&] { return playerOf(*ann, 12) && playerOf(*bo, 11); }));
    auto boInAnn = playerOf(*ann, 12);
    EXPECT_EQ(boInAnn->Name, "Bo");
    ASSERT_TRUE(boInAnn->character());
    ASSERT_TRUE(runUntil(*ann, bo.get(), [&] {
        auto remoteRoot = boInAnn->character()->PrimaryPart.lock();
        auto boRoot = playerOf(*bo, 12)->character()->PrimaryPart.lock();
        return remoteRoot && boRoot && (remoteRoot->CFrame.position - boRoot->CFrame.position).length() < 0.5;
    })) << "Ann sees Bo where Bo stands";
    // The remote avatar is placed by temporary multiplayer, not driven by a character controller.
    auto remoteHumanoid = boInAnn->character()->findFirstChildWhichIsA("Humanoid");
    ASSERT_TRUE(remoteHumanoid);
    EXPECT_FALSE(ann->impl().isLocalCharacter(*remoteHumanoid));
    for (const auto& track : ann->impl().tempMultiplayer->remotePlayers().at(12).tracks) EXPECT_TRUE(track);

    bo->impl().sendTempMultiplayerChat("hello Ann");
    ASSERT_TRUE(runUntil(*ann, bo.get(), [&] { return contains(hudLines(*ann), "Bo: hello Ann"); }));
    EXPECT_FALSE(contains(hudLines(*bo), "Bo: hello Ann")) << "the echo of one's own line is not shown again";

    bo.reset();  // Bo leaves
    EXPECT_EQ(host.leaves(), std::vector<std::string>{"ticket-bo"});
    ASSERT_TRUE(runUntil(*ann, nullptr, [&] { return playerOf(*ann, 12) == nullptr; }));
    EXPECT_TRUE(boInAnn->isDestroyed());
}

TEST_F(SessionMultiplayer, ABanEndsTheSessionWithItsDialog) {
    auto ann = startClient("ticket-ann", 11, "Ann");
    host.ban("ticket-ann", "You are banned from this game");
    ASSERT_TRUE(runUntil(*ann, nullptr, [&] { return !ann->exitMessage().empty(); }));
    EXPECT_EQ(ann->exitMessage(), "You are banned from this game");
    ASSERT_TRUE(ann->impl().gameUi);
    EXPECT_TRUE(ann->impl().gameUi->dialogOpen());
    EXPECT_EQ(ann->impl().gameUi->impl().dialogKind, static_cast<int>(DialogKind::Banned));
}

// "Connected" is shown once an exchange with the server has succeeded, not when syncing starts.
TEST_F(SessionMultiplayer, ADownServerIsNeverShownAsConnected) {
    host.setDown(true);
    auto ann = startClient("ticket-ann", 11, "Ann");
    ASSERT_TRUE(runUntil(*ann, nullptr, [&] {
        return contains(hudLines(*ann), "Lost connection to the game server, retrying...");
    }));
    EXPECT_FALSE(contains(hudLines(*ann), "Connected to the multiplayer server."));
}

TEST_F(SessionMultiplayer, WithoutTheWebApiThereIsNoTemporaryMultiplayer) {
    makeSession(nullptr);
    SessionInfo info = record("ticket-ann", 11, "Ann");
    std::string error;
    ASSERT_TRUE(session->start(std::move(info), error)) << error;
    EXPECT_FALSE(impl().tempMultiplayer);
    frame();
    EXPECT_TRUE(host.syncBodies().empty());
}

// A session whose owner key is the test's own, with the web API's answers set by the test.
// The log names the session that started: with temporary multiplayer, or single-player when a
// server ticket cannot bring it (no web API).
TEST_F(SessionMultiplayer, TheLogSaysWhichSessionStarted) {
    const struct {
        const char* name;
        bool webApi;
        std::string started;
    } cases[] = {
        {"multiplayer", true, "[Game] Temporary multiplayer session started: Test Place"},
        {"no web API", false, "[Game] Singleplayer session started: Test Place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        makeSession(c.webApi ? api.get() : nullptr);
        std::string error;
        ASSERT_TRUE(session->start(record("ticket-ann", 11, "Ann"), error)) << error;
        std::vector<std::string> started;
        for (const std::string& line : log.lines())
            if (line.find(" session started: ") != std::string::npos) started.push_back(line);
        EXPECT_EQ(started, std::vector<std::string>{c.started});
        session.reset();
    }
}

class SessionOwnerScripts : public SessionMultiplayer {
protected:
    SessionOwnerScripts() {
        crypto::Ed25519Seed seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 3 + 11);
        crypto::Ed25519PublicKey publicKey{};
        crypto::ed25519KeyPair(seed, secretKey, publicKey);
        key = toHex(publicKey.data(), publicKey.size());
    }

    nlohmann::json signedScript(std::int64_t id, const std::string& name, const std::string& placeId,
                                const std::string& source) const {
        owner::ServerScript script;
        script.id = id;
        script.name = name;
        script.placeId = placeId;
        script.version = 2;
        script.source = source;
        const std::string message = owner::serverScriptMessage(script);
        auto signature = crypto::ed25519Sign(message.data(), message.size(), secretKey);
        return {{"id", id}, {"name", name}, {"placeId", placeId}, {"version", 2}, {"source", source},
                {"signature", toHex(signature.data(), signature.size())}};
    }

    // Starts Ann's session (no server ticket) with the test's key.
    void startAnn() {
        makeSession(api.get());
        impl().ownerKey = key;
        SessionInfo info = record("", 11, "Ann");
        std::string error;
        ASSERT_TRUE(session->start(std::move(info), error)) << error;
    }

    std::vector<std::string> serverScriptNames() {
        std::vector<std::string> names;
        for (const auto& child : impl().dataModel->findService("ServerScriptService")->children())
            names.push_back(child->Name);
        return names;
    }

    crypto::Ed25519SecretKey secretKey{};
    std::string key;
};

TEST_F(SessionOwnerScripts, VerifiedScriptsAreAddedAndStartAndOthersAreRejected) {
    nlohmann::json list = {{"scripts",
                            {signedScript(1, "Other", "99", "workspace:SetAttribute('other', true)"),
                             signedScript(2, "Admin", "42", "workspace:SetAttribute('admin', true)"),
                             signedScript(3, "Everywhere", "*", "workspace:SetAttribute('everywhere', true)")}}};
    list["scripts"][2]["source"] = "workspace:SetAttribute('tampered', true)";
    web.setServerScripts(kPlaceId, list.dump());
    testing::LogCapture log;
    startAnn();
    EXPECT_EQ(serverScriptNames(), std::vector<std::string>{"Admin"});
    auto script = impl().dataModel->findService("ServerScriptService")->findFirstChild("Admin");
    EXPECT_FALSE(script->Archivable);
    EXPECT_TRUE(contains(log.lines(), "[Owner] Rejected owner server script 1 \"Other\": server script is for place 99"));
    EXPECT_TRUE(contains(log.lines(), "[Owner] Rejected owner server script 3 \"Everywhere\": server script signature is invalid"));
    EXPECT_TRUE(contains(log.lines(), "[Owner] Owner server script \"Admin\" v2 added to ServerScriptService"));
    frame();
    EXPECT_EQ(impl().dataModel->workspace()->getAttribute("admin"), Value(true)) << "the server runner started it";
}

TEST_F(SessionOwnerScripts, UnavailableOrUnreadableListsInstallNothing) {
    testing::LogCapture log;
    startAnn();  // no list for the place: 404
    EXPECT_TRUE(serverScriptNames().empty());
    EXPECT_TRUE(contains(log.lines(), "[Owner] Owner server scripts unavailable: Server scripts failed (HTTP 404): not found"));
    impl().installOwnerServerScripts({true, "{\"scripts\": 5}", ""});
    EXPECT_TRUE(contains(log.lines(), "[Owner] server scripts: response has no scripts list"));
    EXPECT_TRUE(serverScriptNames().empty());
}

TEST_F(SessionOwnerScripts, TheAvatarRecoloursTheSpawnedCharacterAndGivesItsHats) {
    web.setAvatar(11, R"({"head": "#ff0000", "hats": [9101]})");
    web.setItem(9101, R"({"id": 9101, "name": "Cap", "type": "Hat", "attachment": "HeadTop", "parts": [{"name": "Brim"}]})");
    testing::LogCapture log;
    startAnn();
    ASSERT_TRUE(runUntil(*session, nullptr, [&] { return contains(log.lines(), "[Game] Avatar data applied (1 hat(s))"); }));
    auto local = impl().dataModel->players<Players>()->LocalPlayer.lock();
    auto character = local->character();
    ASSERT_TRUE(character);
    auto head = std::dynamic_pointer_cast<BasePart>(character->findFirstChild("Head"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Color, (Color3{1, 0, 0}));
    auto hats = character->findFirstChild("Hats");
    ASSERT_TRUE(hats);
    EXPECT_EQ(hats->children().size(), 1u);
}

}  // namespace
}  // namespace brivel
