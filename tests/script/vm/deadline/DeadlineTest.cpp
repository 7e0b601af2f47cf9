// The execution deadline: how a script that runs past it is stopped, whatever holds the thread.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "script/vm/VmTestSupport.h"
#include "script/vm/DeadlineWatch.h"

namespace brivel::vm::test {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a loop that never ends under a deadline of 0.1 s; says how it ended, and whether within 2 s.
std::string stopsAtItsDeadline(ScriptRunner& runner) {
    runner.addArmDeadline(0.1);
    auto start = std::chrono::steady_clock::now();
    RunResult result = runner.run("armDeadline() local n = 0 while true do n += 1 end");
    bool timedOut = result.error.find("Script timeout: exhausted allowed execution time") != std::string::npos;
    return std::string(timedOut ? "timeout" : "no timeout: " + result.error) + (secondsSince(start) < 2 ? "" : " late");
}

// The deadline's watch thread cannot be started (as at a thread limit): the state is still made and
// still stops at its deadline; a later state starts the thread, and no state's entry outlives it.
// (The start threw out of the state's constructor, which ended the program.) In a process of its own,
// where no watch thread runs yet.
TEST(DeadlineWatchTest, AStateWhoseThreadCannotStartIsMadeAndStillStopsAtItsDeadline) {
    EXPECT_EXIT(
        {
            DeadlineWatch::failStartsForTesting(1);
            std::string report;
            {
                ScriptRunner first;
                report += stopsAtItsDeadline(first) + " " + std::to_string(DeadlineWatch::watchedForTesting());
                ScriptRunner second;
                report += ", " + stopsAtItsDeadline(second) + " " + std::to_string(DeadlineWatch::watchedForTesting());
            }
            report += ", " + std::to_string(DeadlineWatch::watchedForTesting());
            std::fprintf(stderr, "%s\n", report.c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "watch thread could not be started[^\n]*\ntimeout 0, timeout 1, 0\n$");
}

}  // namespace
}  // namespace brivel::vm::test
