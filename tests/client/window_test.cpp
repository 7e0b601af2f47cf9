// The client with a window on the virtual display: the sample game, a join and the error window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "client/ClientFixture.h"
#include "platform/Crypto.h"
#include "platform/FileBytes.h"
#include "platform/Hex.h"
#include "platform/Package.h"
#include "support/http/FakeWebApi.h"
#include "support/http/TestCertificates.h"
#include "support/netpeer/ServerBytes.h"
#include "support/netpeer/TestPeer.h"

namespace brivel::test {
namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// Closes the process's window titled `prefix...` half a second after it showed a frame of the
// running session: a window may show leftover pixels before its program draws anything.
std::function<bool(int)> closeAfterFrames(const ClientRun& client, const std::string& prefix, bool& closed) {
    auto firstFrame = std::make_shared<Clock::time_point>();
    return [&client, prefix, &closed, firstFrame](int pid) {
        for (unsigned long window : findWindows(pid, prefix)) {
            if (*firstFrame == Clock::time_point{}) {
                if (client.log().find("Singleplayer session started: ") != std::string::npos &&
                    windowShowsAFrame(window))
                    *firstFrame = Clock::now();
            } else if (Clock::now() - *firstFrame > std::chrono::milliseconds(500)) {
                closed = requestWindowClose(window);
            }
        }
        return closed;
    };
}

class WindowTest : public WindowClientFixture {};

TEST_F(WindowTest, AWindowThatIsGoneIsNoWindowAndNoReasonToEndTheTest) {
    // A program's window may be destroyed between finding it and looking at it: every helper
    // answers "no such window" for it, and the test process goes on.
    const unsigned long gone = 0x1ffffffeUL;
    EXPECT_FALSE(windowShowsAFrame(gone));
    EXPECT_EQ(windowTitle(gone), "");
    EXPECT_TRUE(windowIconSizes(gone).empty());
    int width = 0, height = 0;
    EXPECT_FALSE(windowSize(gone, width, height));
    EXPECT_FALSE(requestWindowClose(gone));
    EXPECT_TRUE(findWindows(int(getpid())).empty());
}

TEST_F(WindowTest, SampleGameRunsUntilItsWindowCloses) {
    // The installation's own configuration and keys beside the program.
    bool closed = false;
    const ClientResult result = client->run({"--debug", "--run", "1", "--package", samplePackage()},
                                            closeAfterFrames(*client, "Sample Place - Brivel", closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_TRUE(result.windowShown);
    // The launcher is told once the first frame is on screen, not when the session has started.
    EXPECT_TRUE(result.frameAtSignal);
    const std::string log = client->log();
    EXPECT_NE(log.find("[WARN] [Client] Debug mode: development signing keys are trusted\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Singleplayer session started: "), std::string::npos) << log;
    EXPECT_NE(log.find("[OUTPUT] [Server] Sample place running"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] [Client] Exiting (0)\n"), std::string::npos) << log << result.output << result.errorOutput;
}

TEST_F(WindowTest, ClosingTheWindowWhileTheGameStartsEndsInOrder) {
    // The close request arrives as soon as the window is mapped, before the session has started.
    bool closed = false;
    const ClientResult result =
        client->run({"--debug", "--run", "1", "--package", samplePackage()}, [&closed](int pid) {
            for (unsigned long window : findWindows(pid, "Sample Place - Brivel")) closed = requestWindowClose(window);
            return closed;
        });
    ASSERT_TRUE(closed);
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    const std::string log = client->log();
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] [Client] Exiting (0)\n"), std::string::npos) << log << result.output << result.errorOutput;
}

// A published dedicated game 9 whose job "job-0000042" runs on the test peer, which welcomes
// the client and says the game is loaded.
struct JoinSetup {
    FakeWebApi web;
    TestPeer peer{[](const PeerMessage& message, TestPeer& self) {
        if (message.bytes.empty() || message.bytes[0] != 1) return;  // Hello
        self.send(ServerBytes::welcome(42, "Ann", "job-0000042", 0.0).bytes);
        self.send(ServerBytes(0x4C).bytes);  // Loaded
    }};

    explicit JoinSetup(const std::string& package) {
        web.addUser("join-ticket-0123456789", "join-session-token", 42, "Ann");
        web.publishGame(9, 3, package, "dedicated", "dev");
        web.addJob("job-0000042");
        const std::string ready = nlohmann::json{{"status", "ready"},
                                                 {"jobId", "job-0000042"},
                                                 {"gameId", 9},
                                                 {"placeVersion", 0},
                                                 {"joinToken", "join-token"},
                                                 {"server", {{"address", "127.0.0.1"}, {"port", peer.port()}}}}
                                      .dump();
        web.server().route("GET", "/job/output/server/*",
                           [ready](const TestRequest&) { return TestReply::json(200, ready); });
    }
};

TEST_F(WindowTest, ACrashLeavesItsLineInTheLog) {
    // No core file from the crash below.
    struct rlimit noCore{0, 0};
    struct rlimit old{};
    getrlimit(RLIMIT_CORE, &old);
    setrlimit(RLIMIT_CORE, &noCore);
    bool crashed = false;
    const ClientResult result = client->run({"--debug", "--run", "1", "--package", samplePackage()}, [&](int pid) {
        for (unsigned long window : findWindows(pid, "Sample Place - Brivel"))
            if (windowShowsAFrame(window)) crashed = kill(pid, SIGSEGV) == 0;
        return crashed;
    });
    setrlimit(RLIMIT_CORE, &old);
    ASSERT_TRUE(crashed);
    EXPECT_EQ(result.exitCode, 128 + SIGSEGV);
    EXPECT_NE(client->log().find(" [ERROR] [Client] Fatal signal 11\n"), std::string::npos) << client->log();
    EXPECT_NE(result.errorOutput.find("[ERROR] [Client] Fatal signal 11\n"), std::string::npos);
}

// A script that prints without end fills the log file only up to its bound, as in the studio;
// what comes after the flood still ends the file.
TEST_F(WindowTest, TheLogFileIsBoundedAndKeepsWhatFollowsAFlood) {
    // A package of its own, signed with a key that only this test's configuration trusts.
    crypto::Ed25519Seed seed{};
    seed.fill(0x21);
    crypto::Ed25519SecretKey secret;
    crypto::Ed25519PublicKey publicKey;
    Package::keyPairFromSeed(seed, secret, publicKey);
    const std::string keys = (root / "flood_keys.json").string();
    std::ofstream(keys) << nlohmann::json{{"keys", {{{"id", "flood"}, {"publicKey", toHex(publicKey.data(), 32)}}}}}.dump();
    // 720 lines of 100 KB: about 72 MB, past the 64 MiB bound.
    const std::string place = nlohmann::json{
        {"format", 1},
        {"name", "Flood"},
        {"services",
         {{"Workspace",
           {{"children",
             {{{"class", "Part"},
               {"name", "Baseplate"},
               {"properties", {{"Anchored", true}, {"Size", {64, 2, 64}}, {"CFrame", {0, -1, 0}}}}}}}}},
          {"ServerScriptService",
           {{"children",
             {{{"class", "Script"},
               {"name", "Flood"},
               {"sourceText", "local line = string.rep('x', 100000)\n"
                              "for i = 1, 720 do print(i, line) end\n"
                              "error('after the flood')\n"}}}}}}}}}.dump();
    const fs::path package = root / "flood.bvpk";
    std::ofstream(package, std::ios::binary) << Package::build({{"place.json", place}}, "flood", secret);
    const std::string config = writeConfig(refusedApi(), keys);

    // The console's copy of the flood goes nowhere.
    ChildProcess child{client->program, {"--debug", "--run", "1", "--package", package.string(), "--config", config},
                       client->environment, "/dev/null", root / "stderr.txt"};
    bool ended = false;
    const int code = child.run(
        [&](int pid) {
            if (ended) return;
            // The end of the newest log: the whole file is tens of megabytes.
            const auto files = client->logFiles();
            if (files.empty()) return;
            std::ifstream file(files.back(), std::ios::binary | std::ios::ate);
            const std::streamoff size = file.tellg();
            std::string end(static_cast<std::size_t>(std::min<std::streamoff>(size, 4096)), '\0');
            file.seekg(size - static_cast<std::streamoff>(end.size()));
            file.read(end.data(), static_cast<std::streamsize>(end.size()));
            if (end.find("after the flood") != std::string::npos) ended = kill(pid, SIGTERM) == 0;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(ended) << readText(root / "stderr.txt");
    EXPECT_EQ(code, 128 + SIGTERM);

    const auto files = client->logFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::uintmax_t size = fs::file_size(files[0]);
    const std::string log = readText(files[0]);
    const std::string full = "[log file full: from here on only the last lines are kept]\n";
    EXPECT_LE(size, 64u * 1024 * 1024 + full.size());
    EXPECT_GT(size, 60u * 1024 * 1024);
    // The head, the one line saying the file is full, then the error and the end of the run.
    EXPECT_NE(log.find("[INFO] [Client] BrivelClient 0.2.0 starting\n"), std::string::npos);
    const std::size_t marker = log.find(full);
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(log.find(full, marker + 1), std::string::npos);
    const std::size_t error = log.find("after the flood", marker);
    ASSERT_NE(error, std::string::npos) << log.substr(log.size() - 2000);
    const std::size_t lineStart = log.rfind('\n', error) + 1;
    EXPECT_NE(log.substr(lineStart, error - lineStart).find(" [ERROR] "), std::string::npos)
        << log.substr(lineStart, error - lineStart + 20);
    EXPECT_NE(log.find("[INFO] [Client] Exiting (143)\n", error), std::string::npos) << log.substr(error);
}

// A signed-in client set up to join that job.
class JoinTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        trustTestAuthority();
        std::string package;
        ASSERT_TRUE(readFileBytes(samplePackage(), package));
        game = std::make_unique<JoinSetup>(package);
        config = writeConfig(game->web.config(), devKeys());
        client->environment["BRIVEL_AUTH_TICKET"] = "join-ticket-0123456789";
    }

    std::unique_ptr<JoinSetup> game;
    std::string config;
};

TEST_F(JoinTest, JoinReachesARunningSession) {
    bool closed = false;
    const ClientResult result = client->run({"--join", "job-0000042", "--config", config},
                                            [&](int pid) {
                                                if (client->log().find("Joined Game 9") == std::string::npos)
                                                    return false;
                                                for (unsigned long window : findWindows(pid, "Game 9 - Brivel"))
                                                    closed = requestWindowClose(window);
                                                return closed;
                                            });
    EXPECT_TRUE(closed);
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    const std::string log = client->log();
    EXPECT_NE(log.find("[INFO] [Client] Joining job job-0000042\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Joined Game 9 on 127.0.0.1:" + std::to_string(game->peer.port())), std::string::npos) << log;
    EXPECT_EQ(log.find("join-ticket"), std::string::npos);
    EXPECT_EQ(log.find("join-session-token"), std::string::npos);
}

TEST_F(JoinTest, LostConnectionEndsWithItsMessageAndExitCode3) {
    // Joined: the server hangs up; the HUD shows why and the game runs on until the window is
    // closed; then, without a terminal, the reason is shown once more in the error window.
    enum { Joining, Dropped, GameClosed, Done } stage = Joining;
    Clock::time_point dropped;
    const ClientResult result = client->run({"--join", "job-0000042", "--config", config}, [&](int pid) {
        if (stage == Joining && client->log().find("Joined Game 9") != std::string::npos) {
            game->peer.disconnectClient();
            dropped = Clock::now();
            stage = Dropped;
        } else if (stage == Dropped && Clock::now() - dropped > std::chrono::milliseconds(500)) {
            for (unsigned long window : findWindows(pid, "Game 9 - Brivel"))
                if (requestWindowClose(window)) stage = GameClosed;
        } else if (stage == GameClosed) {
            for (unsigned long window : findWindows(pid, "Brivel"))
                if (windowTitle(window) == "Brivel" && requestWindowClose(window)) stage = Done;
        }
        return stage == Done;
    });
    EXPECT_EQ(stage, Done);
    EXPECT_EQ(result.exitCode, 3) << result.errorOutput;
    const std::string log = client->log();
    const std::size_t report = log.find("[ERROR] [Client] Lost connection to the game server\n");
    EXPECT_NE(report, std::string::npos) << log;
    EXPECT_LT(report, log.find("[INFO] [Client] Exiting (3)\n")) << log;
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
