// Order comparisons (<, <=, >, >=) between texts are made by LuaJIT itself, which reads no clock: the
// lowered code checks an operand once a text of kLargeWork bytes or more may exist in the state, and
// until then compares as it is. Every way such a text comes into being marks the state before the
// script sees it, and every form the lowering writes a comparison in checks it from then on.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VmTestSupport.h"

namespace brivel::vm::test {
namespace {

struct Step {
    std::string setup;  // makes `a`, a text of 1 MiB or more, in one way only
    std::string step;   // compares `a` with itself (LuaJIT reads all of it) in one form
    std::string chunk = "test";  // the script's name
};

// A recursion through protected calls as deep as the stack allows, each level of which runs the step
// once its call returns. The deadline is armed at the bottom; once a second timeout spends it, every
// check raises. A comparison that checks its operand then raises at every level, and the script ends
// with the timeout; one that does not lets every level return, and the script prints 'end'.
void expectTimeout(const Step& s) {
    ScriptRunner runner;
    runner.addArmDeadline();
    const std::string source = s.setup + "\nlocal t = {a = a}\nlocal function id(v) return v end\nlocal armed = false\n" +
                               "local function f(n)\n"
                               "  if not pcall(f, n + 1) and not armed then armDeadline() armed = true end\n"
                               "  " + s.step + "\n"
                               "end\n"
                               "f(1)\n"
                               "print('end')\n";
    RunResult result = runner.run(source, s.chunk);
    EXPECT_EQ(result.output, "") << s.setup.substr(0, 80) << " | " << s.step;
    EXPECT_EQ(result.status, LUA_ERRRUN) << s.setup.substr(0, 80) << " | " << s.step;
    EXPECT_NE(result.error.find("Script timeout: exhausted allowed execution time"), std::string::npos)
        << s.setup.substr(0, 80) << " | " << s.step << ": " << result.error.substr(0, 200);
}

void runAll(const std::vector<Step>& steps) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (size_t at = next++; at < steps.size(); at = next++) expectTimeout(steps[at]);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

// The forms the lowering writes a comparison in: a local checked as it is read twice, on either side;
// the right operand read once; an operand it cannot write twice, checked whatever the flag. (A call
// would check the budget at the function's entry.)
const char* const kForms[] = {
    "local r = a <= a",
    "local r = t.a >= a",
    "local r = t.a <= t.a",
    "local r = t.a <= (function() return t.a end)()",
};

TEST(LongTexts, EveryFormOfComparisonChecksOnceALongTextExists) {
    std::vector<Step> steps;
    for (const char* form : kForms) steps.push_back({"local a = string.rep('x', 2^20)", form});
    runAll(steps);
}

// Each way makes `a` out of texts shorter than kLargeWork (or writes it out), so that nothing else has
// marked the state before. (string.char and utf8.char take at most 8,000 arguments: their texts stay
// shorter.) Every `a` is long enough (about 700 KiB or more) that comparing it at each level of the
// recursion outlasts the two timeouts on a fast machine too.
TEST(LongTexts, EveryWayALongTextComesIntoBeingMarksTheState) {
    const std::string written(1 << 20, 'x');
    const char* const ways[] = {
        "local a = string.rep('x', 2^20)",
        // Joined by `..`, interpreted and then compiled: the loop joins past kLargeWork once it runs as
        // a trace.
        "local a = 'xxxxxxxxxxxxxxxx' for _ = 1, 16 do a = a .. a end",
        "local a, piece = '', string.rep('x', 1024) for _ = 1, 1024 do a = a .. piece end",
        "local a = 'xxxxxxxxxxxxxxxx' for _ = 1, 16 do a ..= a end",
        "local a = 'xxxxxxxxxxxxxxxx' for _ = 1, 16 do a = `{a}{a}` end",
        "local a = table.concat(table.create(2^16, 'xxxxxxxxxxxxxxxx'))",
        "local p = string.rep('x', 40000) local a = string.format(string.rep('%s', 26), table.unpack(table.create(26, p)))",
        "local a = string.gsub(string.rep('x', 1024), 'x', string.rep('y', 1024))",
        "local p = string.rep('x', 40000) local a = string.pack(string.rep('z', 26), table.unpack(table.create(26, p)))",
        "local a = os.date(string.rep('%c', 32000))",
        "local b = buffer.create(2^20) buffer.fill(b, 0, 120) local a = buffer.tostring(b)",
        "local b = buffer.create(2^20) buffer.fill(b, 0, 120) local a = buffer.readstring(b, 0, 2^20)",
    };
    std::vector<Step> steps;
    for (const char* way : ways) steps.push_back({way, "local r = t.a <= t.a"});
    steps.push_back({"local a = '" + written + "'", "local r = t.a <= t.a"});
    // The script's own name, as the stack reads it, in an error's position and in a trace.
    const std::string longName(1 << 20, 'n');
    for (const char* way : {"local a = debug.info(1, 's')", "local a = select(2, pcall(function() error('x') end))",
                            "local a = select(2, pcall(function() string.rep() end))",
                            "local a = debug.traceback('x')"}) {
        steps.push_back({way, "local r = t.a <= t.a", longName});
    }
    runAll(steps);
}

// A compiled loop whose long text comes into being after the loop has become a trace: the trace reads
// the flag where it was set, not before the loop, so the comparison checks from that pass on and the
// loop ends within a few passes of the deadline. A trace that kept the flag it read on entry would go
// on for the 10,000 passes between clock reads, comparing 4 MiB in each.
TEST(LongTexts, ACompiledLoopChecksFromThePassThatMadeALongText) {
    ScriptRunner runner;
    runner.vm.armDeadline(0.05);
    RunResult result = runner.run(R"(local t = {a = 'x'}
local passes = 0
print(pcall(function()
  for i = 1, 1e9 do
    if i == 2000 then t.a = string.rep('x', 2^22) end
    if t.a <= t.a then passes += 1 end
  end
end))
print(passes < 5000 and 'within' or passes)
)");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_NE(result.output.find("Script timeout: exhausted allowed execution time"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\nwithin\n"), std::string::npos) << result.output;
}

// Texts shorter than kLargeWork leave the comparisons as they are; the results and errors are the same
// before and after a long text comes into being, in every form.
TEST(LongTexts, ComparisonsGiveTheSameResultsWithTheFlagSet) {
    const char* const source = R"(local t = {n = 1, m = 2, s = 'abc', u = 'abd', e = {}, f = {}}
setmetatable(t.e, {__lt = function() return true end, __le = function() return false end})
setmetatable(t.f, getmetatable(t.e))
local function id(v) return v end
local n, s = 1, 'abc'
local cases = {
  function() return n < t.m, t.m <= n, t.n > t.m, id(t.n) >= id(t.m), s < t.u, t.u <= s end,
  function() return t.s < t.u, t.s <= t.s, t.e < t.f, t.e <= t.f, t.f > t.e end,
  function() return n < t.s end,
  function() return t.n < t.s end,
  function() return t.s >= id(t.n) end,
  function() return t.e < n end,
  function() return t.missing < n end,
  function() return n < t.missing end,
}
for _, f in ipairs(cases) do print(pcall(f)) end
)";
    ScriptRunner runner;
    RunResult before = runner.run(source);
    ASSERT_EQ(before.status, 0) << before.error;
    ASSERT_EQ(runner.run("local a = string.rep('x', 2^16)").status, 0);
    RunResult after = runner.run(source);
    ASSERT_EQ(after.status, 0) << after.error;
    EXPECT_EQ(before.output, after.output);
    EXPECT_EQ(std::count(before.output.begin(), before.output.end(), '\n'), 8) << before.output;
    // A right operand read once, through the check, cannot come back nil: with the flag set, the
    // comparison fails naming a boolean (README, known deviations).
    const char* const nilRight = "local t = {n = 1} print(pcall(function() return t.n < t.missing end))";
    ScriptRunner fresh;
    EXPECT_EQ(fresh.run(nilRight).output, "false\ttest:1: attempt to compare number with nil\n");
    EXPECT_EQ(runner.run(nilRight).output, "false\ttest:1: attempt to compare number with boolean\n");
}

// `..=` joins as `..` does: its pieces are measured (above), and numbers read as Luau writes them.
TEST(LongTexts, CompoundJoinWritesNumbersAsJoinDoes) {
    ScriptRunner runner;
    RunResult result = runner.run(R"(local s, t = '', {v = ''}
s ..= 2^53
t.v ..= 1e15
print(s, s == '' .. 2^53, t.v == '' .. 1e15))");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "9007199254740992\ttrue\ttrue\n");
}

}  // namespace
}  // namespace brivel::vm::test
