// The client with a window on the virtual display: the sample game, a join and the error window.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "client/ClientFixture.h"
#include "platform/FileBytes.h"
#include "support/http/FakeWebApi.h"
#include "support/http/TestCertificates.h"
#include "support/netpeer/ServerBytes.h"
#include "support/netpeer/TestPeer.h"

namespace brivel::test {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the process's window titled `prefix...` half a second after it showed its first frame.
std::function<bool(int)> closeAfterFrames(const std::string& prefix, bool& closed) {
    auto firstFrame = std::make_shared<Clock::time_point>();
    return [prefix, &closed, firstFrame](int pid) {
        for (unsigned long window : findWindows(pid, prefix)) {
            if (*firstFrame == Clock::time_point{}) {
                if (windowShowsAFrame(window)) *firstFrame = Clock::now();
            } else if (Clock::now() - *firstFrame > std::chrono::milliseconds(500)) {
                closed = requestWindowClose(window);
            }
        }
        return closed;
    };
}

class WindowTest : public ClientFixture {};

TEST_F(WindowTest, SampleGameRunsUntilItsWindowCloses) {
    // The installation's own configuration and keys beside the program.
    bool closed = false;
    const ClientResult result = client->run({"--debug", "--run", "1", "--package", samplePackage()},
                                            closeAfterFrames("Sample Place - Brivel", closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_TRUE(result.windowShown);
    const std::string log = client->log();
    EXPECT_NE(log.find("[WARN] [Client] Debug mode: development signing keys are trusted\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Singleplayer session started: "), std::string::npos) << log;
    EXPECT_NE(log.find("[OUTPUT] [Server] Sample place running"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] [Client] Exiting (0)\n"), std::string::npos) << log;
}

TEST_F(WindowTest, JoinReachesARunningSession) {
    trustTestAuthority();
    FakeWebApi web;
    web.addUser("join-ticket-0123456789", "join-session-token", 42, "Ann");
    std::string package;
    ASSERT_TRUE(readFileBytes(samplePackage(), package));
    web.publishGame(9, 3, package, "dedicated", "dev");
    web.addJob("job-0000042");

    // The game server: welcomes the client and says the game is loaded.
    TestPeer peer([](const PeerMessage& message, TestPeer& self) {
        if (message.bytes.empty() || message.bytes[0] != 1) return;  // Hello
        self.send(ServerBytes::welcome(42, "Ann", "job-0000042", 0.0).bytes);
        self.send(ServerBytes(0x4C).bytes);  // Loaded
    });
    const std::string ready = nlohmann::json{{"status", "ready"},
                                             {"jobId", "job-0000042"},
                                             {"gameId", 9},
                                             {"placeVersion", 0},
                                             {"joinToken", "join-token"},
                                             {"server", {{"address", "127.0.0.1"}, {"port", peer.port()}}}}
                                  .dump();
    web.server().route("GET", "/job/output/server/*", [ready](const TestRequest&) { return TestReply::json(200, ready); });

    const std::string config = writeConfig(web.config(), devKeys());
    client->environment["BRIVEL_AUTH_TICKET"] = "join-ticket-0123456789";
    bool closed = false;
    const ClientResult result = client->run({"--join", "job-0000042", "--config", config},
                                            [&closed](int pid) {
                                                for (unsigned long window : findWindows(pid, "Game 9 - Brivel"))
                                                    closed = requestWindowClose(window);
                                                return closed;
                                            });
    EXPECT_TRUE(closed);
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    const std::string log = client->log();
    EXPECT_NE(log.find("[INFO] [Client] Joining job job-0000042\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Joined Game 9 on 127.0.0.1:" + std::to_string(peer.port())), std::string::npos) << log;
    EXPECT_EQ(log.find("join-ticket"), std::string::npos);
    EXPECT_EQ(log.find("join-session-token"), std::string::npos);
}

TEST_F(WindowTest, FatalErrorWithoutATerminalShowsAWindow) {
    trustTestAuthority();
    FakeWebApi web;
    const std::string config = writeConfig(web.config(), (root / "missing_keys.json").string());
    bool closed = false;
    const ClientResult result = client->run({"--run", "5", "--config", config}, [&closed](int pid) {
        for (unsigned long window : findWindows(pid, "Brivel")) closed = requestWindowClose(window);
        return closed;
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_NE(client->log().find("[ERROR] [Client] Trusted key store error: cannot open"), std::string::npos);
}

}  // namespace
}  // namespace brivel::test
