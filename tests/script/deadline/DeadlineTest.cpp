// The execution deadline: a script past it stops within one loop pass or one instruction, whatever
// holds its thread, and stopping it disturbs nothing else.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/vm/DeadlineWatch.h"
#include "support/Checkers.h"
#include "support/ThreadCpuClock.h"
#include "script/vm/VmTestSupport.h"

namespace brivel::vm::test {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr const char* kTimeout = "Script timeout: exhausted allowed execution time";

// Script functions for the rows. armDeadline() arms half a second, and notes when, and the CPU time
// the thread runs past it (ThreadCpuClock.h: what a busy machine's other processes take of the
// cores is not counted). cpuClock() answers the thread's CPU seconds; operationTook(seconds) notes
// how long the longest operation a row waits for took on its own.
Clock::time_point armedAt;
std::unique_ptr<brivel::test::CpuPastDeadline> pastDeadline;
double operationSeconds = 0;
int armHalfASecond(lua_State* L) {
    armedAt = Clock::now();
    pastDeadline = std::make_unique<brivel::test::CpuPastDeadline>(0.5);
    VmState::from(L)->armDeadline(0.5);
    return 0;
}

void addArmHalfASecond(ScriptRunner& runner) {
    lua_State* L = runner.vm.main();
    pushSharedGlobals(L);
    lua_pushcfunction(L, armHalfASecond);
    lua_setfield(L, -2, "armDeadline");
    lua_pushcfunction(L, [](lua_State* from) {
        lua_pushnumber(from, brivel::test::threadCpuSeconds());
        return 1;
    });
    lua_setfield(L, -2, "cpuClock");
    lua_pushcfunction(L, [](lua_State* from) {
        operationSeconds = lua_tonumber(from, 1);
        return 0;
    });
    lua_setfield(L, -2, "operationTook");
    lua_pop(L, 1);
}

// `count` copies of `statement`, a line each, as a function of that name.
std::string repeated(const std::string& name, const std::string& statement, int count) {
    std::string text = "local function " + name + "()\n";
    for (int i = 0; i < count; ++i) text += "  " + statement + "\n";
    return text + "end\n";
}

struct HoldRow {
    const char* name;
    std::string setup;  // runs before the deadline is armed
    std::string loop;   // runs until the deadline stops it
    // The longest operation of its own that the loop waits for (one that no check can stop part
    // way), run once after the setup: none where empty.
    std::string operation = "";
};

void PrintTo(const HoldRow& row, std::ostream* out) { *out << row.name; }

class DeadlineHoldTest : public ::testing::TestWithParam<HoldRow> {};

// Each row is one way a script can hold its thread. Its setup runs, then a deadline of 0.5 s is armed
// and a loop that only the deadline ends runs: it must end with the timeout, at the script's line,
// within 0.1 s of the deadline, and the time a row's own long operation takes. That time is measured
// in the same run, just before the deadline is armed, so that it grows as the machine's memory load
// makes it grow; the time past the deadline is the thread's CPU time, which does not count what the
// machine's other processes take of the cores. On an idle machine the thread's CPU clock and the
// wall clock advance together: the bound is the same there.
TEST_P(DeadlineHoldTest, EndsWithinATenthOfASecondOfTheDeadline) {
    const HoldRow& row = GetParam();
    ScriptRunner runner;
    addArmHalfASecond(runner);
    operationSeconds = 0;
    std::string operation = row.operation.empty() ? ""
                                                  : "local operationStart = cpuClock()\n" + row.operation +
                                                        "\noperationTook(cpuClock() - operationStart)\n";
    RunResult result = runner.run("local n = 0\n" + row.setup + "\n" + operation + "armDeadline()\n" + row.loop + "\n");
    double seconds = secondsSince(armedAt);
    double cpuPast = pastDeadline->stop();
    // (coroutine.wrap adds its caller's position to the error it passes on, as Luau's does)
    EXPECT_THAT(result.error, ::testing::MatchesRegex(std::string("(test:[0-9]+: )+") + kTimeout));
    // The operation under way as the deadline passes, counted twice: as it runs in the loop, it may
    // take longer than it did alone.
    EXPECT_LT(cpuPast, 0.1 * brivel::test::kCheckerSlowdown + 2 * operationSeconds);
    EXPECT_GE(seconds, 0.5);
}

const std::string kLongTexts = "local a, b = string.rep('a', 2^24), string.rep('a', 2^24 - 1) .. 'b'\n";
const std::string kTexts64K = "local a, b = string.rep('a', 65534) .. 'b', string.rep('a', 65534) .. 'c'\nlocal c = 0\n";

// A function `pass` of 80 comparisons of texts read from a table of short texts, and `swap()`, which
// puts texts of 128 MiB in the table: a pass then takes about a second.
std::string comparisonsInAPass() {
    std::string source = "local t = {} for k = 1, 160 do t[k] = k % 2 == 1 and 'xa' or 'xb' end\nlocal c = 0\n"
                         "local function pass()\n";
    for (int k = 1; k < 160; k += 2)
        source += "  if t[" + std::to_string(k) + "] < t[" + std::to_string(k + 1) + "] then c += 1 end\n";
    return source + "  return c\nend\n"
                    "local a, b = string.rep('a', 2^27 - 1) .. 'b', string.rep('a', 2^27 - 1) .. 'c'\n"
                    "local function swap() for k = 1, 160 do t[k] = k % 2 == 1 and a or b end end\n";
}

// A function `pass` that reads 40 texts of a table as numbers, and `swap()`, which puts one text of
// 64 MiB in every slot of the table: a pass then takes about a second.
std::string numbersInAPass() {
    std::string source = "local t = table.create(40, '1')\nlocal function pass()\n  return t[1]";
    for (int k = 2; k <= 40; ++k) source += " + t[" + std::to_string(k) + "]";
    return source + "\nend\nlocal s = string.rep('0', 2^26) .. '1'\n"
                    "local function swap() for k = 1, 40 do t[k] = s end end\n";
}

// A function `pass` of 100 steps of next from the start of a table, and `swap()`, which gives it a
// table of 32 Mi empty slots before its one value: a pass then takes about two seconds.
std::string nextStepsInAPass() {
    std::string source = "local t = {1}\nlocal function pass()\n  local c = 0\n";
    for (int k = 0; k < 100; ++k) source += "  if next(t) then c += 1 end\n";
    return source + "  return c\nend\nlocal big = table.create(2^25) big[2^25] = 1\n"
                    "local function swap() t = big end\n";
}

// The loop that runs `pass`: compiled with the short texts, then with the long ones from its 3000th
// pass on, in the same trace, with the deadline armed again as that pass starts. (Compiled code
// checked the hook only as a trace started and as it passed a loop: the pass ran to its end.)
const char* const kCompiledPasses =
    "local i = 0 while true do i += 1 if i == 3000 then swap() armDeadline() end n += pass() end";

const HoldRow kHoldRows[] = {
    {"TightNumericLoop", "", "while true do n += 1 end"},
    {"TableWorkCompiled", "local t = table.create(1024, 0)",
     "while true do n += 1 t[n % 1024 + 1] = t[(n + 7) % 1024 + 1] + 1 end"},
    {"TableGrowthCompiled", "local t = {}", "while true do n += 1 t[n] = n if n == 1e6 then t, n = {}, 0 end end"},
    // Texts of 1 MiB read as numbers by arithmetic: each pass reads two.
    {"TextsReadAsNumbers", "local s = string.rep('0', 2^20) .. '1'", "while true do n += s + s end"},
    {"LengthLoops", "local t = table.create(1000, 1)", "while true do t[1] = n n += #t end"},
    // LuaJIT compares texts itself, up to the shorter one's length: 16 MiB each.
    {"LongTextComparisonsInAFunction",
     kLongTexts + "local function compare() local c = 0 for _ = 1, 4 do if a < b then c += 1 end end return c end",
     "while true do n += compare() end"},
    // One operation of LuaJIT's own each, many in one pass of compiled code.
    {"LongTextComparisonsInACompiledPass", comparisonsInAPass(), kCompiledPasses, "local _ = a < b"},
    {"TextsReadAsNumbersInACompiledPass", numbersInAPass(), kCompiledPasses, "local _ = s + 0"},
    {"NextStepsInACompiledPass", nextStepsInAPass(), kCompiledPasses, "local _ = next(big)"},
    {"ComparisonsInAStraightRun", kTexts64K + repeated("f", "if a < b then c += 1 end", 2000), "while true do f() end"},
    {"JoinsInAStraightRun", "local p, q = string.rep('x', 30000), string.rep('y', 30000)\nlocal s = ''\n" +
                                repeated("f", "s = p .. q", 2000),
     "while true do f() end"},
    {"RecursionReturnedInto", "local function dive(d) if d > 0 then dive(d - 1) end for _ = 1, 1000 do n += 1 end end",
     "while true do dive(200) end"},
    {"CoroutinesResumed",
     "local co = coroutine.wrap(function() while true do for _ = 1, 1000 do n += 1 end coroutine.yield() end end)",
     "while true do co() end"},
    {"NestedResumes",
     "local function nest(d) if d == 0 then while true do n += 1 end end "
     "local ok, e = coroutine.resume(coroutine.create(nest), d - 1) error(e, 0) end",
     "nest(50)"},
    {"LibraryWork", "local s = string.rep('a', 2^20)", "while true do n += select(2, s:gsub('a', 'b')) end"},
    // 64 MiB of zero bytes, each written out as four (a call took about 2.5 s; now about 0.3). The
    // call starts 0.05 s before the deadline, or later on a busy machine, where it gets less far by
    // then: the deadline falls in the reading of the text that sizes its quoting, or in the writing,
    // both checked as they go, never in the making of the result (a text of 256 MiB), which is not.
    {"LibraryWorkOfOneLongCall", "local z = string.rep('\\0', 2^26)",
     "local start = os.clock() while os.clock() < start + 0.45 do end\n"
     "while true do n += #string.format('%q', z) end"},
    // The reading that sizes the quoting of 256 MiB, where the deadline falls (it read the whole
    // text, about 0.25 s, before it checked the deadline).
    {"QuotingSizedOverALongText", "local a = string.rep('a', 2^28)",
     "local start = os.clock() while os.clock() < start + 0.45 do end\n"
     "while true do n += #string.format('%q', a) end"},
    // LuaJIT's own table.remove is written in Lua without lines: the hook waited at each of its
    // instructions for a line (the call ran on for up to seconds past the deadline).
    {"LuaJitsLuaWrittenFunctions", "local t = table.create(2^24, 1)",
     "while true do table.remove(t, 1) end"},
    // Walks of one long call, each about a second: a search of 2^25 elements, a count of the
    // characters of 256 MiB.
    {"TableFind", "local t = table.create(2^25, 1)", "while true do n += table.find(t, 2) or 1 end"},
    {"Utf8Len", "local s = string.rep('a', 2^28)", "while true do n += utf8.len(s) end"},
    // A pattern item repeated over the whole text: the run is read before anything is matched.
    {"PatternItemRepeatedOverTheText", "local s = string.rep('a', 2^28)", "while true do n += #s:match('a*b?') end"},
    {"LibraryCallbacks", "local t = table.create(2^16) for i = 1, 2^16 do t[i] = -i end",
     "while true do table.sort(t, function(x, y) return x < y end) for i = 1, 2^16 do t[i] = -t[i] end end"},
};

INSTANTIATE_TEST_SUITE_P(Holds, DeadlineHoldTest, ::testing::ValuesIn(kHoldRows),
                         [](const ::testing::TestParamInfo<HoldRow>& row) { return std::string(row.param.name); });

// A script that catches every timeout: the first re-arms the deadline so that a handler gets its
// time, and the second in the same outermost resume ends the script at its next instruction, in the
// protected calls it unwinds through and in their callers alike.
TEST(DeadlineTest, TheSecondTimeoutEndsTheScriptHoweverItCatchesTheFirst) {
    const char* const scripts[] = {
        "armDeadline() while true do pcall(function() while true do n += 1 end end) end",
        "armDeadline() while true do xpcall(function() while true do n += 1 end end, function() while true do end end) end",
        "armDeadline() local function f() pcall(f) while true do n += 1 end end f()",
        "armDeadline() while true do coroutine.resume(coroutine.create(function() while true do n += 1 end end)) end",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        ScriptRunner runner;
        addArmHalfASecond(runner);
        RunResult result = runner.run(std::string("local n = 0\n") + script);
        EXPECT_THAT(result.error, ::testing::HasSubstr(kTimeout));
        // Past the first deadline: the second, and the unwinding of thousands of protected calls; on
        // the thread's CPU clock, which a busy machine's other processes do not advance.
        EXPECT_LT(pastDeadline->stop(), (0.5 + 0.25) * brivel::test::kCheckerSlowdown);
    }
}

// A timeout names the script's line, and neither a traceback nor a handler's stack shows a level of
// the hook's own: the handler finds the looping function at level 2, as for any error.
TEST(DeadlineTest, ATimeoutHasTheScriptsPositionAndNoLevelOfItsOwn) {
    ScriptRunner runner;
    runner.addArmDeadline(0.05);
    RunResult result = runner.run(R"(local function spin()
  local n = 0
  while true do
    n += 1
  end
end
armDeadline()
local ok, trace = xpcall(spin, debug.traceback)
armDeadline()
local _, where = xpcall(spin, function(e) return debug.info(2, "n") .. ":" .. debug.info(2, "l") end)
armDeadline()
local _, message = pcall(spin)
print(trace)
print(where)
print(message)
)");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, std::string("test:4: ") + kTimeout + "\ntest:4 function spin\ntest:8\n\n" + "spin:4\ntest:4: " +
                                 kTimeout + "\n");
}

// After a timeout the deadline can be armed again, and the script then runs what it has time for.
TEST(DeadlineTest, ADeadlineArmedAgainAfterATimeoutLetsTheScriptRun) {
    ScriptRunner runner;
    runner.addArmDeadline(0.05);
    RunResult result = runner.run(R"(
armDeadline()
print(pcall(function() while true do end end))
disarmDeadline()
armDeadline()
local n = 0
for i = 1, 1e6 do n += i end
print(n)
armDeadline()
print(pcall(function() while true do end end))
)");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_THAT(result.output, ::testing::MatchesRegex(std::string("false\ttest:3: ") + kTimeout +
                                                       "\n500000500000\nfalse\ttest:10: " + kTimeout + "\n"));
}

// An embedder's own debug hook keeps its events while the deadline's hook stands in front of it, and
// is back, counting again, once the timeout is raised.
int callsSeen = 0;
TEST(DeadlineTest, AnEmbeddersHookKeepsItsEvents) {
    ScriptRunner runner;
    runner.addArmDeadline(0.05);
    lua_sethook(runner.vm.main(), [](lua_State*, lua_Debug*) { ++callsSeen; }, LUA_MASKCALL, 0);
    RunResult result = runner.run(R"(
local function f() return 1 end
armDeadline()
print(pcall(function() local n = 0 while true do n += f() end end))
disarmDeadline()
)");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_THAT(result.output, ::testing::HasSubstr(kTimeout));
    EXPECT_GT(callsSeen, 0);
    int before = callsSeen;
    EXPECT_EQ(runner.run("local function g() return 1 end for i = 1, 10 do g() end").status, 0);
    EXPECT_GE(callsSeen, before + 10);
    lua_Hook hook = lua_gethook(runner.vm.main());
    EXPECT_NE(hook, nullptr);
    EXPECT_EQ(lua_gethookmask(runner.vm.main()), LUA_MASKCALL);
}

// Near the memory cap, with an embedder's call hook set or not: loops that allocate past the cap and
// run past their deadline end with one error or the other, and the state goes on. (The deadline's
// hook and the cap's collection share the hook: neither may leave the other's error half raised.)
// Each round is a run of its own, armed and disarmed from outside: the collection after a round can
// take longer than the handler's 20 ms on a busy machine, and a second timeout then ends the run,
// which is still one of the two errors.
TEST(DeadlineTest, TimeoutsAtTheMemoryCapLeaveTheStateWhole) {
    for (bool embedderHook : {false, true}) {
        SCOPED_TRACE(embedderHook);
        ScriptRunner runner(VmOptions{size_t{32} << 20});
        if (embedderHook) lua_sethook(runner.vm.main(), [](lua_State*, lua_Debug*) {}, LUA_MASKCALL, 0);
        std::vector<std::string> ended;
        for (int round = 0; round < 20; ++round) {
            runner.vm.armDeadline(0.02);
            RunResult result = runner.run(R"(
local ok, e = pcall(function()
  local hold = {}
  while true do
    for i = 1, 1000 do hold[#hold + 1] = {i} end
    if #hold > 2e5 then hold = {} end
  end
end)
error(e, 0)
)");
            runner.vm.disarmDeadline();
            bool memory = result.error.find("not enough memory") != std::string::npos;
            ended.push_back(memory ? "memory" : result.error.find(kTimeout) != std::string::npos ? "timeout" : result.error);
        }
        EXPECT_THAT(ended, ::testing::Each(::testing::AnyOf("memory", "timeout")));
        EXPECT_THAT(ended, ::testing::Contains("timeout"));
        RunResult after = runner.run("local t = {} for i = 1, 1000 do t[i] = {i} end print(#t)");
        EXPECT_EQ(after.output, "1000\n") << after.error;
    }
}

// States made, run past their deadline and closed on several threads at once, while the watch thread
// interrupts them: no interruption touches a state that is being closed.
TEST(DeadlineTest, StatesClosedWhileTheWatchInterruptsThem) {
    std::vector<std::thread> threads;
    std::atomic<int> timeouts{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 25; ++round) {
                ScriptRunner runner;
                runner.addArmDeadline(0.001 * (round % 5));
                RunResult result = runner.run("armDeadline() local n = 0 while true do n += 1 end");
                if (result.error.find(kTimeout) != std::string::npos) ++timeouts;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(timeouts.load(), 100);
}

// Entries of the watch's own, which count the interruptions they get and tell on which thread.
thread_local int threadTag = 0;
struct CountedEntry {
    CountedEntry() {
        entry.owner = this;
        entry.interrupt = [](DeadlineWatch::Entry* entry) {
            auto* self = static_cast<CountedEntry*>(entry->owner);
            ++self->calls;
            if (threadTag != 0) ++self->callsOnTaggedThread;
        };
    }
    DeadlineWatch::Entry entry;
    std::atomic<int> calls{0};
    std::atomic<int> callsOnTaggedThread{0};
};

// Holds back the watch's interruptions of the calling thread until release().
class InterruptionsHeldBack {
public:
    InterruptionsHeldBack() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGURG);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }
    ~InterruptionsHeldBack() { release(); }
    // The interruption held back runs before this returns.
    void release() { pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr); }

private:
    sigset_t signals_{};
};

// Waits until the watch has found the entry's deadline past, and has asked for its interruption.
void waitUntilInterruptionAsked(const DeadlineWatch::Entry& entry) {
    auto start = Clock::now();
    while (!entry.passed.load() && secondsSince(start) < 10) std::this_thread::yield();
    DeadlineWatch::watchedForTesting();  // takes the watch's lock: the round that found it is over
}

// A thread whose interruptions are held back while the deadlines of several of its states pass
// gets one signal when they are let through: that one interruption sets the hook of each, in
// whatever order they were armed. (The watch kept one state to interrupt per thread: the one stored
// last got its hook, the others none.)
TEST(DeadlineWatchTest, OneInterruptionOfAThreadReachesEveryStatePastItsDeadline) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        CountedEntry entries[3];
        for (CountedEntry& counted : entries) ASSERT_TRUE(DeadlineWatch::add(&counted.entry));
        std::vector<int> callsAtRelease;
        std::thread([&] {
            InterruptionsHeldBack held;
            for (int i = 0; i < 3; ++i) DeadlineWatch::arm(&entries[reversed ? 2 - i : i].entry, 0);
            for (CountedEntry& counted : entries) waitUntilInterruptionAsked(counted.entry);
            held.release();
            for (CountedEntry& counted : entries) callsAtRelease.push_back(counted.calls.load());
        }).join();
        for (CountedEntry& counted : entries) DeadlineWatch::remove(&counted.entry);
        EXPECT_THAT(callsAtRelease, ::testing::Each(::testing::Ge(1)));
    }
}

// An interruption held back on one thread while its state is disarmed there (its run over), closed,
// or armed by another thread, which runs it from then on: once let through, it touches the state no
// more on the first thread. (The interruption set the hook of a state disarmed, or armed on another
// thread, from the first.)
TEST(DeadlineWatchTest, AnInterruptionHeldBackTouchesNoStateDisarmedClosedOrMovedMeanwhile) {
    for (const char* change : {"disarmed", "closed", "moved"}) {
        SCOPED_TRACE(change);
        const std::string what = change;
        CountedEntry counted;
        ASSERT_TRUE(DeadlineWatch::add(&counted.entry));
        std::atomic<int> step{0};
        std::thread first([&] {
            threadTag = 1;
            InterruptionsHeldBack held;
            DeadlineWatch::arm(&counted.entry, 0);
            waitUntilInterruptionAsked(counted.entry);
            if (what == "disarmed") DeadlineWatch::disarm(&counted.entry);
            step = 1;
            while (step.load() != 2) std::this_thread::yield();
            held.release();
        });
        while (step.load() != 1) std::this_thread::yield();
        if (what == "moved") {
            double inAMinute = std::chrono::duration<double>(Clock::now().time_since_epoch()).count() + 60;
            EXPECT_TRUE(DeadlineWatch::arm(&counted.entry, inAMinute));
        } else if (what == "closed") {
            DeadlineWatch::remove(&counted.entry);
        }
        step = 2;
        first.join();
        EXPECT_EQ(counted.callsOnTaggedThread.load(), 0);
        if (what != "closed") DeadlineWatch::remove(&counted.entry);
    }
}

// The watch thread sleeps until the earliest armed deadline: states that exist, unarmed or armed far
// ahead, wake it no more than a few times; so does a deadline further ahead than the clock's own
// type can hold (the thread woke at once, again and again, with its lock held). A deadline that
// passes first has the thread awake as the far one is armed.
TEST(DeadlineTest, TheWatchThreadSleepsUntilADeadlineIsNear) {
    for (double ahead : {60.0, 1e200}) {
        SCOPED_TRACE(ahead);
        ScriptRunner idle;
        CountedEntry soon;
        CountedEntry armed;
        ASSERT_TRUE(DeadlineWatch::add(&soon.entry));
        ASSERT_TRUE(DeadlineWatch::add(&armed.entry));
        double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        DeadlineWatch::arm(&soon.entry, now);
        DeadlineWatch::arm(&armed.entry, now + ahead);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DeadlineWatch::disarm(&soon.entry);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        uint64_t before = DeadlineWatch::wakeUpsForTesting();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LE(DeadlineWatch::wakeUpsForTesting() - before, 2u);
        DeadlineWatch::disarm(&armed.entry);
        DeadlineWatch::remove(&armed.entry);
        DeadlineWatch::remove(&soon.entry);
    }
}

// Runs `loop`, which never ends, under a deadline of 0.1 s; says how it ended, and whether within 2 s
// of the thread's CPU time (which a busy machine's other processes do not advance).
std::string stopsAtItsDeadline(ScriptRunner& runner, const char* loop = "local n = 0 while true do n += 1 end") {
    runner.addArmDeadline(0.1);
    double start = brivel::test::threadCpuSeconds();
    RunResult result = runner.run(std::string("armDeadline() ") + loop);
    bool timedOut = result.error.find(kTimeout) != std::string::npos;
    return std::string(timedOut ? "timeout" : "no timeout: " + result.error) +
           (brivel::test::threadCpuSeconds() - start < 2 ? "" : " late");
}

// The deadline's watch thread cannot be started (as at a thread limit): the state is still made and
// still stops at its deadline, also where it catches every timeout (a second one spends the
// deadline: every instruction then raises); a later state starts the thread, and no state's entry
// outlives it. (The start threw out of the state's constructor, which ended the program; without the
// thread, a loop of protected calls caught every timeout.) In a process of its own, where no watch
// thread runs yet.
TEST(DeadlineWatchTest, AStateWhoseThreadCannotStartIsMadeAndStillStopsAtItsDeadline) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DeadlineWatch::failStartsForTesting(1);
            std::string report;
            {
                ScriptRunner first;
                report += stopsAtItsDeadline(first) + " " + std::to_string(DeadlineWatch::watchedForTesting());
                report += " " + stopsAtItsDeadline(first, "while true do pcall(function() while true do end end) end");
                ScriptRunner second;
                report += ", " + stopsAtItsDeadline(second) + " " + std::to_string(DeadlineWatch::watchedForTesting());
            }
            report += ", " + std::to_string(DeadlineWatch::watchedForTesting());
            std::fprintf(stderr, "%s\n", report.c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "watch thread could not be started[^\n]*\ntimeout 0 timeout, timeout 1, 0\n");
}

}  // namespace
}  // namespace brivel::vm::test
