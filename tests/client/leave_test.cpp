// Two real clients share a place through temporary multiplayer on the virtual display, with
// brivel_fake_game_server as their game-server host and web API, as the README runs them. A
// termination signal to one ends its game the way the Leave button does: it sends its leave, so
// the other client sees it go at once (this host never gives up on a player by itself).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ClientFixture.h"

namespace brivel::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPlace = "42";

// The "players ..." lines of the place's script in a log, in order: the names the client shows.
std::vector<std::string> rostersIn(const std::string& log) {
    std::vector<std::string> rosters;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("] players ");
        if (at != std::string::npos) rosters.push_back(line.substr(at + 10));
    }
    return rosters;
}

// Whether `roster` comes in `rosters` at `from` or later; its index in `at`.
bool shownFrom(const std::vector<std::string>& rosters, std::size_t from, const std::string& roster, std::size_t& at) {
    for (std::size_t i = from; i < rosters.size(); ++i) {
        if (rosters[i] == roster) {
            at = i;
            return true;
        }
    }
    return false;
}

// The signals a process ignores and those it catches, from /proc: bit n - 1 stands for signal n.
struct SignalMasks {
    unsigned long long ignored = 0;
    unsigned long long caught = 0;
};
SignalMasks signalMasksOf(int pid) {
    SignalMasks masks;
    std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) == 0) masks.ignored = std::stoull(line.substr(7), nullptr, 16);
        if (line.rfind("SigCgt:", 0) == 0) masks.caught = std::stoull(line.substr(7), nullptr, 16);
    }
    return masks;
}
bool has(unsigned long long mask, int signal) { return (mask >> (signal - 1)) & 1; }

// Sets a signal's handling for the test's own process while it lives: children started meanwhile
// inherit an ignored signal.
class SignalHandling {
public:
    SignalHandling(int signal, void (*handler)(int)) : signal_(signal) { previous_ = ::signal(signal, handler); }
    ~SignalHandling() { ::signal(signal_, previous_); }
    SignalHandling(const SignalHandling&) = delete;
    SignalHandling& operator=(const SignalHandling&) = delete;

private:
    int signal_;
    void (*previous_)(int);
};

// A process run on a thread of its own until it is sent SIGTERM (or ends).
class Background {
public:
    Background(ChildProcess child, std::chrono::seconds timeout) {
        thread_ = std::thread([this, child = std::move(child), timeout] {
            code_ = child.run([this](int pid) { pid_ = pid; }, timeout);
        });
    }
    ~Background() { stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Sends SIGTERM once the process runs and waits for it; its exit code.
    int stop() {
        if (thread_.joinable()) {
            for (int i = 0; i < 1000 && pid_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (pid_ != 0) ::kill(pid_, SIGTERM);
            thread_.join();
        }
        return code_;
    }

private:
    std::atomic<int> pid_{0};
    int code_ = -1;
    std::thread thread_;
};

class LeaveTest : public WindowClientFixture {
protected:
    void SetUp() override {
        WindowClientFixture::SetUp();
        if (IsSkipped()) return;
        config = (root / "multiplayer.json").string();
        server = std::make_unique<Background>(
            ChildProcess{BRIVEL_GAME_SERVER_PATH, {"--player", "Ann", "--player", "Bo", "--config", config}, {},
                         root / "server.txt", root / "server-errors.txt"},
            std::chrono::seconds(300));
        // Its lines are printed once both servers listen and the configuration is written.
        for (int i = 0; i < 500 && !readText(root / "server.txt").ends_with("config " + config + "\n"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::istringstream lines(readText(root / "server.txt"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("certificate ", 0) == 0) certificate = line.substr(12);
        ASSERT_FALSE(certificate.empty()) << readText(root / "server.txt") << readText(root / "server-errors.txt");
    }
    void TearDown() override {
        if (server) {
            EXPECT_EQ(server->stop(), 0);
        }
        ClientFixture::TearDown();
    }

    // A client of its own folder, signed in as `name` with its server ticket.
    ClientRun player(const std::string& name, const std::string& folder) const {
        ClientRun run(root / folder);
        run.environment["SSL_CERT_FILE"] = certificate;
        run.environment["BRIVEL_AUTH_TICKET"] = "auth-" + name;
        run.environment["BRIVEL_SERVER_TICKET"] = "server-" + name;
        return run;
    }
    std::vector<std::string> arguments() const {
        return {"--debug", "--run", kPlace, "--package", BRIVEL_PLAYERS_PACKAGE, "--config", config};
    }

    std::unique_ptr<Background> server;
    std::string config;
    std::string certificate;
};

TEST_F(LeaveTest, ATerminationSignalLeavesAndTheOtherPlayerSeesIt) {
    // Bo plays throughout; Ann joins once for each case and is sent its signal.
    const ClientRun bo = player("Bo", "bo");
    ChildProcess boProcess{bo.program, arguments(), bo.environment, root / "bo" / "stdout.txt",
                           root / "bo" / "stderr.txt"};
    Background boRunning(std::move(boProcess), std::chrono::seconds(200));

    const struct {
        const char* name;
        int signal;
        bool hangUpIgnored;  // Ann starts with SIGHUP ignored, as under nohup: it stays ignored
    } cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGINT with SIGHUP ignored", SIGINT, true},
    };
    std::size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const ClientRun ann = player("Ann", "ann-" + std::to_string(round));
        const std::size_t from = rostersIn(bo.log()).size();
        std::size_t joinedAt = 0;
        bool signalled = false;
        SignalMasks masks;
        ClientResult result;
        {
            std::unique_ptr<SignalHandling> hangUp;
            if (c.hangUpIgnored) hangUp = std::make_unique<SignalHandling>(SIGHUP, SIG_IGN);
            result = ann.run(arguments(), [&](int pid) {
                // Once Bo shows Ann, she is sent the case's signal.
                if (!shownFrom(rostersIn(bo.log()), from, "Ann,Bo", joinedAt)) return false;
                masks = signalMasksOf(pid);
                ::kill(pid, c.signal);
                signalled = true;
                return true;
            }, std::chrono::seconds(60));
        }
        if (!signalled) {
            ADD_FAILURE() << "Bo never showed Ann\n" << bo.log() << "\n" << ann.log();
            break;
        }
        for (const int signal : {SIGTERM, SIGINT}) EXPECT_TRUE(has(masks.caught, signal)) << signal;
        EXPECT_EQ(has(masks.ignored, SIGHUP), c.hangUpIgnored);
        EXPECT_EQ(has(masks.caught, SIGHUP), !c.hangUpIgnored);
        const std::string annLog = ann.log();
        EXPECT_EQ(result.exitCode, 128 + c.signal) << annLog;
        EXPECT_NE(annLog.find("[INFO] [Game] Player left the game on signal " + std::to_string(c.signal) + "\n"),
                  std::string::npos)
            << annLog;
        EXPECT_NE(annLog.find("[INFO] [Client] Exiting (" + std::to_string(128 + c.signal) + ")\n"),
                  std::string::npos)
            << annLog;

        // Bo sees Ann go well before a server would give up on her.
        std::size_t leftAt = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!shownFrom(rostersIn(bo.log()), joinedAt + 1, "Bo", leftAt) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(shownFrom(rostersIn(bo.log()), joinedAt + 1, "Bo", leftAt)) << "Bo still shows Ann\n" << bo.log();
    }

    // Bo leaves the same way.
    EXPECT_EQ(boRunning.stop(), 128 + SIGTERM) << bo.log();
    EXPECT_NE(bo.log().find("[INFO] [Game] Player left the game on signal 15\n"), std::string::npos) << bo.log();
    EXPECT_EQ(bo.log().find("[ERROR]"), std::string::npos) << bo.log();
}

}  // namespace
}  // namespace brivel::test
