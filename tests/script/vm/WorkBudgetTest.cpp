// Library functions charge the work they do, in the units of VmState.h, and the charges of many
// calls add up: calls that each do less than 64 KiB of work still read the clock once their work
// reaches kWorkPerClockRead. Each row loops over one call, with the deadline already past and the
// watch thread paused; the script is lowered without its budget checks, so nothing but the library
// reads the clock (the loop is
// plain Lua, allocates next to nothing, and calls no script function that checks the budget): the
// timeout can only come from the work the library charges, at the line of the call. The work charged
// is counted from the arming on, and each row's passes do at least kWorkPerClockRead units of it, in
// calls of less than 64 KiB each, where the charges the library made before added up to less.

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "VmTestSupport.h"
#include "script/luau/Lowering.h"
#include "script/vm/DeadlineWatch.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm::test {
namespace {

// The upvalue `work` of the Lua-written helpers' charge function: the units they charged since the
// clock was last read.
int helperWorkUpvalue(lua_State* L) {
    pushRef(L, internalsOf(L).largeWorkRef);
    int found = 0;
    for (int n = 1; found == 0; ++n) {
        const char* name = lua_getupvalue(L, -1, n);
        if (name == nullptr) break;
        lua_pop(L, 1);
        if (std::strcmp(name, "work") == 0) found = n;
    }
    lua_pop(L, 1);
    return found;
}

double helperWork(lua_State* L) {
    pushRef(L, internalsOf(L).largeWorkRef);
    lua_getupvalue(L, -1, helperWorkUpvalue(L));
    double work = lua_tonumber(L, -1);
    lua_pop(L, 2);
    return work;
}

// armDeadline(): arms a deadline already past, and counts the work charged from now on.
int armPastDeadline(lua_State* L) {
    VmState::from(L)->armDeadline(0);
    internalsOf(L).work = 0;
    pushRef(L, internalsOf(L).largeWorkRef);
    lua_pushnumber(L, 0);
    lua_setupvalue(L, -2, helperWorkUpvalue(L));
    lua_pop(L, 1);
    return 0;
}

// Runs `source` as ScriptRunner::run does, lowered without budget checks.
RunResult runUnchecked(ScriptRunner& runner, const std::string& source) {
    lua_State* L = runner.vm.main();
    runner.thread = newThread(L);
    RunResult result;
    luau::LowerResult lowered = luau::lowerSource(source);
    if (!lowered.ok) {
        result.status = -1;
        result.error = lowered.error;
        return result;
    }
    if (luaL_loadbufferx(runner.thread, lowered.code.data(), lowered.code.size(), "=test", "t") != 0) {
        result.status = -1;
        result.error = lua_tostring(runner.thread, -1);
        return result;
    }
    if (lowered.takesRuntime) {
        pushLoweringRuntime(runner.thread);
        lua_call(runner.thread, 1, 1);
    }
    pushScriptEnvironment(L);
    setScriptEnvironment(L, runner.thread, 1);
    return runner.finish(resumeThread(runner.thread, 0));
}

struct WorkRow {
    const char* work;   // the kind of work
    const char* setup;  // one line: the inputs, and what makes later calls allocate nothing
    const char* call;   // one line, each call doing less than 64 KiB of work
    int passes;         // passes whose work comes to 4 Mi units at least
};

// Each row's passes, for the units the clock is read after.
constexpr int kPassesPer4Mi = static_cast<int>(kWorkPerClockRead >> 22);
static_assert(kPassesPer4Mi >= 1);

void PrintTo(const WorkRow& row, std::ostream* out) { *out << row.work; }

class WorkBudgetTest : public ::testing::TestWithParam<WorkRow> {};

TEST_P(WorkBudgetTest, CallsAddUpToTheDeadline) {
    const WorkRow& row = GetParam();
    // The watch thread would read the clock for them too.
    DeadlineWatch::pauseForTesting(true);
    ScriptRunner runner;
    pushSharedGlobals(runner.vm.main());
    lua_pushcfunction(runner.vm.main(), armPastDeadline);
    lua_setfield(runner.vm.main(), -2, "armDeadline");
    lua_pop(runner.vm.main(), 1);
    ASSERT_NE(helperWorkUpvalue(runner.vm.main()), 0);
    const std::string source = std::string(row.setup) + "\narmDeadline()\nfor pass = 1, " +
                               std::to_string(row.passes * kPassesPer4Mi) + " do\n" + row.call +
                               "\nend\nprint('finished')\n";
    RunResult result = runUnchecked(runner, source);
    DeadlineWatch::pauseForTesting(false);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, LUA_ERRRUN);
    // A coroutine's own error comes after the position of its resume.
    EXPECT_EQ(result.error.rfind("test:4: ", 0), 0u) << result.error;
    EXPECT_NE(result.error.find("Script timeout: exhausted allowed execution time"), std::string::npos) << result.error;
}

const WorkRow kRows[] = {
    // Searches: positions looked at by LuaJIT's own find, a matcher's attempts and repetitions.
    {"a plain search", R"(local s, p = string.rep("a", 65000), string.rep("a", 15) .. "b")",
     "string.find(s, p, 1, true)", 8},
    {"a search without pattern characters", R"(local s, p = string.rep("a", 65000), string.rep("a", 15) .. "b")",
     "string.find(s, p)", 8},
    {"a pattern's backtracking", R"(local s = string.rep("a", 200))", R"(string.find(s, ".-b"))", 40},
    {"a pattern's repetition and capture", R"(local s = string.rep("a", 65000))", R"-(string.match(s, "(a*)"))-", 40},
    {"replacements made by a function",
     R"(local s = string.rep("a", 1000) local keep = string.gsub(s, "a", string.upper))",
     R"(string.gsub(s, "a", string.upper))", 60},
    // Shifts, joins, walks over a table's slots or elements, comparisons.
    {"shifts", "local t = table.create(65000, 1)", "table.insert(t, 1, 0) table.remove(t, 1)", 16},
    {"a join of numbers", "local t = table.create(4000, -99999999999999) local keep = table.concat(t)",
     "table.concat(t)", 40},
    {"a walk over slots", "local t = table.create(65000, 1) table.clear(t)", "table.clear(t)", 16},
    {"a scan of elements", "local t = table.create(65000, 1)", "table.find(t, 2)", 16},
    {"comparisons", "local t = {} for i = 1, 600 do t[i] = (i * 7919) % 1009 end", "table.sort(t)", 60},
    // getmetatable of two numbers is nil: a comparison that finds every element equal.
    {"calls of a comparison", "local t = table.create(500, 1)", "table.sort(t, getmetatable)", 20},
    // Conversions: texts read as numbers, values written out.
    {"a number's text", R"(local z = string.rep("0", 65000) .. "1")", "tonumber(z)", 100},
    {"conversions of a format",
     R"(local f, v = string.rep("%d", 4000), table.create(4000, 1) local keep = string.format(f, unpack(v)))",
     "string.format(f, unpack(v))", 8},
    {"fields of a date", R"(local f = string.rep("%Y", 3000) local keep = os.date(f, 0))", "os.date(f, 0)", 8},
    {"values read from a binary text",
     R"(local f, d = string.rep("i4", 4000), string.rep("\0\0\0\0", 4000))", "string.unpack(f, d)", 100},
    // utf8: characters decoded.
    {"a utf8 length", R"(local s = string.rep("a", 65000))", "utf8.len(s)", 48},
    {"code points", R"(local s = string.rep("a", 7000))", "utf8.codepoint(s, 1, -1)", 60},
    // Lists of values made, taken in or passed between threads.
    {"values unpacked", "local t = table.create(7000, 1)", "unpack(t)", 400},
    {"bytes of a range", R"(local s = string.rep("a", 7000))", "string.byte(s, 1, -1)", 400},
    {"values compared", "local v = table.create(7000, 1)", "math.max(unpack(v))", 50},
    {"values of a bit operation", "local v = table.create(7000, 1)", "bit32.band(unpack(v))", 50},
    {"values encoded", R"(local c = table.create(7000, 97) local keep = utf8.char(unpack(c)))",
     "utf8.char(unpack(c))", 50},
    {"values passed to and from a coroutine",
     "local v = table.create(7000, 1) local co = coroutine.wrap(function(...) while true do coroutine.yield(...) end "
     "end) co(unpack(v))",
     "co(unpack(v))", 40},
    // Stack walks: a traceback of a deep coroutine.
    {"a walk over the stack",
     "local function deep(n) if n == 0 then coroutine.yield() end deep(n - 1) end local co = coroutine.create(deep) "
     "coroutine.resume(co, 150) local keep = debug.traceback(co)",
     "debug.traceback(co)", 40},
};
INSTANTIATE_TEST_SUITE_P(Library, WorkBudgetTest, ::testing::ValuesIn(kRows));

// A count or range that makes nothing (negative, NaN, empty) charges nothing: a charge below zero or
// NaN would hold the helpers' sum back from the clock, or keep it from ever reaching it.
TEST(WorkBudget, CountsThatMakeNothingChargeNothing) {
    ScriptRunner runner;
    RunResult result = runner.run("local long = string.rep('a', 70000)\n"
                                  "local t = {1, 2, 3}\n"
                                  "local r = {string.rep('a', 0/0), string.rep(long, -1e300), string.rep('a', -5),\n"
                                  "  table.concat(t, long, 5, 1), long:sub(70000, 2), long:sub(-1, -70000), unpack(t, 5, 1)}\n"
                                  "print(#r, pcall(table.concat, t, long, 0/0, 1))\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output.substr(0, 8), "6\tfalse\t");
    const double work = helperWork(runner.vm.main());
    EXPECT_TRUE(std::isfinite(work) && work >= 0) << work;
}

// A join is charged for the bytes a number's text can take, and makes room for them, but refuses
// only what does not fit: a join of many short numbers under a cap it fits in is made.
TEST(WorkBudget, AJoinOfShortNumbersThatFitsTheCapIsMade) {
    ScriptRunner runner(VmOptions{24u << 20});
    RunResult result = runner.run("local t = table.create(1000000, 7)\n"
                                  "local joined = table.concat(t)\n"
                                  "print(#joined, joined:sub(1, 3))\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "1000000\t777\n");
}

}  // namespace
}  // namespace brivel::vm::test
