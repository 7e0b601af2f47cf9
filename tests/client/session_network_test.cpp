// A session on a game server (the test peer): the join, its failures, and every way the game
// ends through the session's one end-of-session path.

#include <thread>

#include "SessionFixture.h"
#include "classes/Humanoid.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "gui/GameUiImpl.h"
#include "net/ClientReplicator.h"
#include "net/NetworkClient.h"
#include "physics/PhysicsWorld.h"
#include "support/netpeer/ServerBytes.h"
#include "support/netpeer/TestPeer.h"

namespace brivel::test {
namespace {

using testing::LogCapture;

// Answers Hello with a Welcome, the Players service, the local player and Loaded.
void joinResponder(const PeerMessage& message, TestPeer& peer) {
    if (message.bytes.empty() || message.bytes[0] != 1) return;
    peer.send(ServerBytes::welcome(5, "Ann", "job-1", 1.7e9).bytes);
    peer.send(ServerBytes::create(1, 0, "Players", "Players").bytes);
    peer.send(ServerBytes::create(2, 1, "Player", "Ann").bytes);
    peer.send(ServerBytes::setLocalPlayer(2).bytes);
    peer.send(ServerBytes::loaded().bytes);
}

class SessionNetwork : public SessionFixture {
protected:
    SessionInfo dedicated(uint16_t port) {
        SessionInfo info;
        info.dedicated = true;
        info.gameId = 31;
        info.placeVersion = 2;
        info.gameName = "Server Game";
        info.programDir = programDir;
        info.job.serverAddress = "127.0.0.1";
        info.job.serverPort = port;
        info.job.joinToken = "join-token";
        return info;
    }

    bool join(TestPeer& peer, std::string& error) {
        makeSession();
        return session->start(dedicated(peer.port()), error);
    }

    // Runs frames until `done` holds, at most about two seconds.
    template <class Done>
    bool frameUntil(Done done) {
        for (int i = 0; i < 400; ++i) {
            if (!frame()) return done();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // run() with a bound: the loop is ended from outside after `maxFrames` frames.
    int boundedRun(int maxFrames = 2000) {
        int frames = 0;
        impl().frameProbe = [this, &frames, maxFrames](FrameStep step) {
            if (step != FrameStep::ClearMouseDelta) return;
            if (++frames >= maxFrames) impl().quitRequested = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        return session->run();
    }
};

TEST_F(SessionNetwork, JoinReachesARunningGameAndWiresTheLocalPlayer) {
    LogCapture log;
    TestPeer peer(joinResponder);
    std::string error;
    ASSERT_TRUE(join(peer, error)) << error;
    GameSession::Impl& s = impl();

    std::optional<PeerMessage> hello = peer.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->bytes, ServerBytes(1).u32(1).str("join-token").i64(31).i32(2).str("0.2.0").bytes);

    EXPECT_FALSE(s.dataModel->singlePlayer);
    EXPECT_EQ(s.dataModel->remoteTransport, static_cast<RemoteTransport*>(s.replicator.get()));
    EXPECT_FALSE(s.serverVM || s.serverRunner || s.loopback || s.characterLoader);
    EXPECT_TRUE(s.clientVM && s.clientRunner);
    EXPECT_FALSE(s.avatarTask.valid() || s.serverScriptsTask.valid());

    std::shared_ptr<Player> local = s.dataModel->players<Players>()->LocalPlayer.lock();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->mouse, s.mouse);
    std::shared_ptr<Instance> playerScripts = local->findFirstChild("PlayerScripts");
    ASSERT_TRUE(playerScripts);
    EXPECT_TRUE(playerScripts->findFirstChild("ControlScript"));

    // Only the local character's humanoid gets a character controller.
    auto character = std::make_shared<Model>();
    auto humanoid = std::make_shared<Humanoid>();
    humanoid->setParent(character);
    auto stranger = std::make_shared<Humanoid>();
    EXPECT_FALSE(s.physics->characterFilter(*humanoid));
    local->setCharacter(character);
    EXPECT_TRUE(s.physics->characterFilter(*humanoid));
    EXPECT_FALSE(s.physics->characterFilter(*stranger));
    EXPECT_TRUE(character->findFirstChild("Animate"));

    const std::string joined = "[Game] Joined Server Game on 127.0.0.1:" + std::to_string(peer.port());
    EXPECT_NE(std::find(log.lines().begin(), log.lines().end(), joined), log.lines().end());
    ASSERT_TRUE(s.gameUi);
    EXPECT_EQ(s.gameUi->impl().messages.back().text, "Joined Server Game.");
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(frame());
}

TEST_F(SessionNetwork, JoinFailuresNameTheirCause) {
    struct Case {
        const char* what;
        TestPeer::Responder responder;
        std::string error;
        int connectTimeoutMs = 2000;
    };
    const std::vector<Case> cases = {
        {"dropped during the join",
         [](const PeerMessage& m, TestPeer& peer) {
             if (!m.bytes.empty() && m.bytes[0] == 1) peer.disconnectClient();
         },
         "Lost connection to the game server"},
        {"kicked during the join",
         [](const PeerMessage& m, TestPeer& peer) {
             if (!m.bytes.empty() && m.bytes[0] == 1) peer.send(ServerBytes::kick("Server is full").bytes);
         },
         "Server is full"},
        {"a malformed message",
         [](const PeerMessage& m, TestPeer& peer) {
             if (!m.bytes.empty() && m.bytes[0] == 1) peer.send(ServerBytes(0x7E).bytes);
         },
         "The game server sent an unknown message (kind 126)"},
        {"never loaded", [](const PeerMessage&, TestPeer&) {}, "Timed out while loading the game from the server", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config.connectTimeoutMs = c.connectTimeoutMs;
        TestPeer peer(c.responder);
        std::string error;
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(join(peer, error));
        EXPECT_EQ(error, c.error);
        // The silent server is waited for three connection time-outs; the others end the join
        // at once, long before their limit of six seconds.
        auto waited = std::chrono::steady_clock::now() - started;
        if (c.connectTimeoutMs == 200) {
            EXPECT_GE(waited, std::chrono::milliseconds(600));
        } else {
            EXPECT_LT(waited, std::chrono::milliseconds(4000));
        }
        session.reset();
    }
}

TEST_F(SessionNetwork, NoServerFailsTheConnect) {
    config.connectTimeoutMs = 200;
    uint16_t port = 0;
    {
        TestPeer gone;
        port = gone.port();
    }
    makeSession();
    std::string error;
    EXPECT_FALSE(session->start(dedicated(port), error));
    EXPECT_EQ(error, "connection to 127.0.0.1:" + std::to_string(port) + " timed out");
}

TEST_F(SessionNetwork, LostConnectionWithTheHudShowsTheDialogAndKeepsRunning) {
    TestPeer peer(joinResponder);
    std::string error;
    ASSERT_TRUE(join(peer, error)) << error;
    GameSession::Impl& s = impl();
    peer.disconnectClient();
    ASSERT_TRUE(frameUntil([&] { return s.exitCode == 3; }));
    GameUi::Impl& hud = s.gameUi->impl();
    EXPECT_TRUE(hud.dialogOpen);
    EXPECT_EQ(hud.dialogKind, static_cast<int>(DialogKind::ConnectionLost));
    EXPECT_EQ(hud.dialogText, "Lost connection to the game server");
    EXPECT_EQ(s.exitMessage, "Lost connection to the game server");
    EXPECT_TRUE(s.disconnectHandled);
    EXPECT_FALSE(s.quitRequested);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame());  // the game keeps drawing behind the dialog

    // Leaving through the HUD ends the loop; the code stays 3.
    hud.actions.leave();
    EXPECT_TRUE(s.quitRequested);
    EXPECT_EQ(session->run(), 3);
}

TEST_F(SessionNetwork, LostConnectionWithoutTheHudEndsTheLoopWithCode3) {
    LogCapture log;
    TestPeer peer(joinResponder);
    std::string error;
    ASSERT_TRUE(join(peer, error)) << error;
    impl().gameUi.reset();
    peer.disconnectClient();
    EXPECT_EQ(boundedRun(), 3);
    EXPECT_FALSE(impl().quitRequested);  // ended by the loss itself, not from outside
    EXPECT_EQ(session->exitMessage(), "Lost connection to the game server");
    std::vector<std::string> lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Game] Lost connection to the game server"), lines.end());
}

TEST_F(SessionNetwork, KickShowsItsReasonAndTheDisconnectAfterItKeepsIt) {
    TestPeer peer(joinResponder);
    std::string error;
    ASSERT_TRUE(join(peer, error)) << error;
    GameSession::Impl& s = impl();
    GameUi::Impl& hud = s.gameUi->impl();
    peer.send(ServerBytes::kick("Bye for now").bytes);
    ASSERT_TRUE(frameUntil([&] { return hud.dialogOpen; }));
    EXPECT_EQ(hud.dialogKind, static_cast<int>(DialogKind::Kicked));
    EXPECT_EQ(hud.dialogText, "Bye for now");
    EXPECT_EQ(s.exitCode, 0);
    EXPECT_EQ(s.exitMessage, "Bye for now");

    peer.disconnectClient();
    ASSERT_TRUE(frameUntil([&] { return s.exitCode == 3; }));
    EXPECT_EQ(hud.dialogKind, static_cast<int>(DialogKind::Kicked));  // no second dialog
    EXPECT_EQ(s.exitMessage, "Bye for now");
}

TEST_F(SessionNetwork, KickWithoutTheHudEndsTheLoopAfterTheFrame) {
    TestPeer peer(joinResponder);
    std::string error;
    ASSERT_TRUE(join(peer, error)) << error;
    impl().gameUi.reset();
    peer.send(ServerBytes::kick("Bye for now").bytes);
    EXPECT_EQ(boundedRun(), 0);
    EXPECT_TRUE(impl().quitRequested);
    EXPECT_EQ(session->exitMessage(), "Bye for now");
}

TEST_F(SessionNetwork, MalformedMessageEndsTheConnection) {
    TestPeer peer(joinResponder);
    std::string error;
    ASSERT_TRUE(join(peer, error)) << error;
    impl().gameUi.reset();
    peer.send(ServerBytes(0x7E).bytes);
    EXPECT_EQ(boundedRun(), 3);
    EXPECT_EQ(session->exitMessage(), "The game server sent an unknown message (kind 126)");
}

TEST_F(SessionNetwork, ScriptKickAndSecondEndingsGoThroughTheSamePath) {
    startSinglePlayer(placeJson());
    GameSession::Impl& s = impl();
    GameUi::Impl& hud = s.gameUi->impl();
    Players* players = s.dataModel->players<Players>();
    ASSERT_TRUE(players->kickHook);
    players->kickHook(*players->LocalPlayer.lock(), "Kicked by a script");
    EXPECT_TRUE(hud.dialogOpen);
    EXPECT_EQ(hud.dialogKind, static_cast<int>(DialogKind::Kicked));
    EXPECT_EQ(hud.dialogText, "Kicked by a script");

    // A second ending while the dialog is open keeps the dialog and updates the message.
    s.endSession(DialogKind::ConnectionLost, "Then the server went away");
    EXPECT_EQ(hud.dialogKind, static_cast<int>(DialogKind::Kicked));
    EXPECT_EQ(s.exitMessage, "Then the server went away");
    EXPECT_FALSE(s.quitRequested);
    EXPECT_EQ(s.exitCode, 0);

    // Without the HUD an ending quits after the frame; an empty message keeps the last one.
    s.gameUi.reset();
    s.endSession(DialogKind::Kicked, "");
    EXPECT_TRUE(s.quitRequested);
    EXPECT_EQ(s.exitMessage, "Then the server went away");
}

}  // namespace
}  // namespace brivel::test
