// The work a script does between two readings of the deadline's clock is bounded whatever one loop
// pass or call holds: each budget check pays for the code it runs before the next one, and what a
// pass or call holds beyond that (texts compared or joined by LuaJIT itself) is charged as it is
// done. Each row runs passes of much work each (each about as much as the
// clock is read for, or a good part of it) after arming a deadline that has already passed, and must
// end with the timeout within a few passes; a budget that counted each pass or call once would run to
// the cap first.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "VmTestSupport.h"
#include "script/vm/DeadlineWatch.h"

namespace brivel::vm::test {
namespace {

struct Row {
    const char* work;
    std::string setup;  // runs before the deadline is armed
    std::string pass;   // one pass of the loop that runs after it
    int cap;            // passes after which the loop stops on its own
    int most;           // passes the loop may run before the timeout
};

struct Outcome {
    std::string first;  // what the protected loop answered
    int passes = -1;
};

Outcome runRow(const Row& row) {
    ScriptRunner runner;
    runner.addArmDeadline(0);
    RunResult result = runner.run("local passes = 0\n" + row.setup + "\narmDeadline()\nprint(pcall(function()\n  for _ = 1, " +
                                  std::to_string(row.cap) + " do\n    passes += 1\n" + row.pass +
                                  "\n  end\nend))\nprint(passes)\n");
    Outcome outcome;
    if (result.status != 0) {
        outcome.first = "failed: " + result.error.substr(0, 300);
        return outcome;
    }
    size_t lineEnd = result.output.find('\n');
    outcome.first = result.output.substr(0, std::min<size_t>(lineEnd, 300));
    if (lineEnd != std::string::npos) outcome.passes = std::atoi(result.output.c_str() + lineEnd + 1);
    return outcome;
}

// `count` copies of `statement`, a line each.
std::string lines(const std::string& statement, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "  " + statement + "\n";
    return text;
}

// A function of `count` copies of `statement`.
std::string repeated(const std::string& name, const std::string& statement, int count) {
    return "local function " + name + "()\n" + lines(statement, count) + "end\n";
}

const std::string kTexts = "local a, b = string.rep('a', 65534) .. 'b', string.rep('a', 65534) .. 'c'\nlocal c = 0\n";

class WorkBetweenReadings : public ::testing::Test {
protected:
    // The clock is read here only as the budget's own count of work asks.
    void SetUp() override { DeadlineWatch::pauseForTesting(true); }
    void TearDown() override { DeadlineWatch::pauseForTesting(false); }
};

TEST_F(WorkBetweenReadings, EachPassOrCallPaysForWhatItHolds) {
    const Row rows[] = {
        // LuaJIT compares two texts of 64 KiB less a byte itself, and under 64 KiB no text is marked.
        {"comparisons in a function", kTexts + repeated("f", "if a < b then c += 1 end", 8000), "f()", 20, 2},
        {"comparisons in a loop's pass", kTexts, lines("if a < b then c += 1 end", 2000), 40, 5},
        // Joins that make a text already in the state allocate nothing: LuaJIT copies and hashes them.
        {"joins",
         "local p, q = string.rep('x', 30000), string.rep('y', 30000)\nlocal keep, s = p .. q, ''\n" +
             repeated("f", "s = p .. q", 2000),
         "f()", 60, 3},
        // A loop in a function that each pass calls: its passes are paid for, not only its entry.
        {"a loop in each call", kTexts + "local function f() for _ = 1, 500 do if a < b then c += 1 end end end\n", "f()",
         200, 20},
    };
    for (const Row& row : rows) {
        Outcome outcome = runRow(row);
        EXPECT_EQ(outcome.first.rfind("false\t", 0), 0u) << row.work << ": " << outcome.first;
        EXPECT_NE(outcome.first.find("Script timeout: exhausted allowed execution time"), std::string::npos)
            << row.work << ": " << outcome.first;
        EXPECT_GE(outcome.passes, 1) << row.work;
        EXPECT_LE(outcome.passes, std::max(row.most, 1)) << row.work << ": " << outcome.first;
    }
}

// Budget paid for before the deadline passed does not outlast it: code returned into, or a coroutine
// resumed, that still holds some reads the clock at its next check once the deadline has passed (the
// watch thread asks for it). Each script here is stopped holding what is left of its counts, more
// than its last passes take, in the levels of a deep recursion or in many coroutines; the deadline is
// armed (already past) and the passes run. Spending what they held, they would all run to their end.
// The deadline is disarmed as soon as the protected call returns: the one the timeout arms again, as
// short, would end the script at its next check once the watch thread had run.
TEST(WorkBetweenReadingsAfterTheDeadline, BudgetHeldFromBeforeIsNotSpent) {
    const struct {
        const char* held;
        const char* script;
    } rows[] = {
        {"by the levels of a recursion returned into", R"(local function dive(depth)
  for i = 1, 50 do
    if i == 1 then
      if depth < 3000 then dive(depth + 1) else ys[1], ys[2] = a, b armDeadline() end
    end
    passes += 1
    if a < ys[i % 2 + 1] then c += 1 end
  end
end
local ok, message = pcall(dive, 1)
disarmDeadline()
print(ok, message))"},
        {"by coroutines resumed", R"(local cos = {}
for i = 1, 3000 do
  cos[i] = coroutine.wrap(function()
    while true do
      for j = 1, 50 do
        passes += 1
        if a < ys[j % 2 + 1] then c += 1 end
      end
      coroutine.yield()
    end
  end)
  cos[i]()
end
passes, ys[1], ys[2] = 0, a, b
armDeadline()
local ok, message = pcall(function() for i = 1, 3000 do cos[i]() end end)
disarmDeadline()
print(ok, message))"},
    };
    for (const auto& row : rows) {
        ScriptRunner runner;
        runner.addArmDeadline(0);
        // The texts compared are short until the deadline is armed.
        RunResult result = runner.run(kTexts + "local passes, ys = 0, {'a', 'b'}\n" + row.script + "\nprint(passes)\n");
        ASSERT_EQ(result.status, 0) << row.held << ": " << result.error;
        EXPECT_NE(result.output.find("Script timeout: exhausted allowed execution time"), std::string::npos)
            << row.held << ": " << result.output;
        size_t lineEnd = result.output.find('\n');
        ASSERT_NE(lineEnd, std::string::npos) << row.held;
        EXPECT_LE(std::atoi(result.output.c_str() + lineEnd + 1), 10000) << row.held << ": " << result.output;
    }
}

}  // namespace
}  // namespace brivel::vm::test
