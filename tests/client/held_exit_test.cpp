// The real client on the virtual display, its frame held by server handlers that loop past their
// deadlines (three of them, each catching its first timeout and running to its second: about a
// minute). The first termination signal waits for the frame to end, no longer than its limit; a
// further SIGTERM or SIGINT ends the client sooner, by that signal, and its log keeps what the
// session wrote.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "client/ClientFixture.h"
#include "client/LeaveSignals.h"

namespace brivel::test {
namespace {

using Clock = std::chrono::steady_clock;

class HeldExitTest : public WindowClientFixture {};

TEST_F(HeldExitTest, OneSignalOrAFurtherOneEndsAClientWhoseFrameScriptsHold) {
    // The session's background requests (avatar, owner scripts) are refused at once on this machine.
    const std::string config = writeConfig(refusedApi(), devKeys(), devKeys());

    const struct {
        const char* what;
        int further;                      // 0: none, the first alone
        std::chrono::milliseconds after;  // the further signal's time after the first
    } cases[] = {
        {"SIGTERM at once after the first", SIGTERM, std::chrono::milliseconds(200)},
        {"SIGINT two seconds after the first", SIGINT, std::chrono::milliseconds(2000)},
        {"the first alone", 0, std::chrono::milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClientRun run(root / std::to_string(c.further));
        Clock::time_point first{};
        Clock::time_point further{};
        // A minute would pass before the handlers let the frame end; the run is bounded well below.
        const ClientResult result = run.run(
            {"--debug", "--run", "1", "--package", BRIVEL_HELD_PACKAGE, "--config", config},
            [&](int pid) {
                if (first == Clock::time_point{}) {
                    if (run.log().find("] handler 1 loops\n") == std::string::npos) return false;
                    ::kill(pid, SIGTERM);
                    first = Clock::now();
                    return false;
                }
                if (c.further == 0 || Clock::now() - first < c.after) return false;
                ::kill(pid, c.further);
                further = Clock::now();
                return true;
            },
            std::chrono::seconds(25));
        const auto ended = Clock::now();
        const std::string log = run.log();
        ASSERT_NE(first, Clock::time_point{}) << log;
        if (c.further == 0) {
            // Ended by the first once its limit was over, without the leave the frame held up.
            EXPECT_EQ(result.exitCode, 128 + SIGTERM) << log;
            EXPECT_GE(ended - first, std::chrono::seconds(kLeaveStartLimitSeconds)) << log;
            EXPECT_LT(ended - first, std::chrono::seconds(kLeaveStartLimitSeconds + 10)) << log;
            EXPECT_NE(log.find("[ERROR] [Game] Signal 15: not acted on in time, ending at once\n"), std::string::npos)
                << log;
        } else {
            ASSERT_NE(further, Clock::time_point{}) << log;
            EXPECT_EQ(result.exitCode, 128 + c.further) << log;
            // It ends within the grace after the first, or at once after it; the bound leaves room
            // for a busy machine, and is far below the handlers' minute.
            EXPECT_LT(ended - further, std::chrono::seconds(10)) << log;
            EXPECT_NE(log.find("[ERROR] [Game] Signal " + std::to_string(c.further) + " again: "), std::string::npos)
                << log;
            EXPECT_NE(log.find("ending at once\n"), std::string::npos) << log;
        }
        // The log keeps the session's lines and says how it ended.
        EXPECT_NE(log.find("[INFO] [Client] BrivelClient 0.2.0 starting\n"), std::string::npos) << log;
        EXPECT_NE(log.find("] handler 1 loops\n"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace brivel::test
