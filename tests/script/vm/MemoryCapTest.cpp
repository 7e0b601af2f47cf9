// A script at the memory cap: wherever it allocates, in compiled or interpreted code, it gets "not
// enough memory", the state goes on, and what it drops is memory again. Each case runs in a child
// process, so that a crash fails the case instead of ending the test program.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VmTestSupport.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm::test {
namespace {

constexpr size_t kCap = size_t{64} << 20;

enum class Engine { Compiled, Interpreted };

const char* engineName(Engine engine) { return engine == Engine::Compiled ? "compiled" : "interpreted"; }

// withinCap(): whether the state holds no more than its cap and the margin past it.
int withinCap(lua_State* L) {
    const VmState* vm = VmState::from(L);
    lua_pushboolean(L, vm->memoryUsed() <= vm->memoryLimit() + kMemoryPastCap);
    return 1;
}

// capAt(bytes): collects the garbage and sets the cap that much above what the state holds; with
// no argument, sets the cap back to kCap.
int capAt(lua_State* L) {
    VmState* vm = VmState::from(L);
    if (lua_isnoneornil(L, 1)) {
        vm->setMemoryLimit(kCap);
        return 0;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    vm->setMemoryLimit(vm->memoryUsed() + static_cast<size_t>(lua_tointeger(L, 1)));
    return 0;
}

// Runs `source` in a state capped at kCap, with the compiler on or off (and with a debug hook of the
// embedder's own), writes what it printed (and its error, if it failed) to standard error, closes
// the state and exits: 0 when the script ran to its end.
[[noreturn]] void runAndExit(const std::string& source, Engine engine, bool embedderHook = false) {
    int status = 0;
    {
        ScriptRunner runner(VmOptions{kCap});
        lua_State* L = runner.vm.main();
        if (engine == Engine::Interpreted) luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        if (embedderHook) lua_sethook(L, [](lua_State*, lua_Debug*) {}, LUA_MASKCALL, 0);
        pushSharedGlobals(L);
        lua_pushcfunction(L, withinCap);
        lua_setfield(L, -2, "withinCap");
        lua_pushcfunction(L, capAt);
        lua_setfield(L, -2, "capAt");
        lua_pop(L, 1);
        RunResult result = runner.run(source);
        std::fputs(result.output.c_str(), stderr);
        if (result.status != 0) std::fprintf(stderr, "error: %s\n", result.error.c_str());
        status = result.status;
    }
    std::fflush(stderr);
    std::exit(status == 0 ? 0 : 1);
}

// The issue's own script: memory filled to the cap, then a table grown in an ordinary loop, which
// LuaJIT compiles.
const char* const kFilledThenGrown = R"(local hold = {}
pcall(function()
  local s = string.rep("x", 2^20)
  for i = 1, 5000 do hold[i] = s .. i end   -- stops at the cap with "not enough memory"
end)
print("filled")
print(pcall(function() local t = {} for i = 1, 1e6 do t[i] = i end end))
print("survived")
)";

TEST(MemoryCap, ATableGrownInALoopAfterMemoryIsFilledFailsAndTheScriptGoesOn) {
    for (Engine engine : {Engine::Compiled, Engine::Interpreted}) {
        SCOPED_TRACE(engineName(engine));
        EXPECT_EXIT(runAndExit(kFilledThenGrown, engine), ::testing::ExitedWithCode(0),
                    ::testing::Eq("filled\nfalse\tnot enough memory\nsurvived\n"));
    }
}

// Fills memory to within a few bytes of the cap: large texts, then smaller and smaller values, with
// the garbage collected before each step so that no room is left behind. `rest` and `hold` keep what
// was filled until the script drops them. The case runs deep in a recursion, below the deepest
// point the stack reached before, so that its calls find room on the stack (a collection shrinks a
// stack only where it is mostly unused).
const char* const kFill = R"(
local hold, rest = {}, nil
local function fill(size)
  local s = string.rep("y", size)
  while true do rest = {rest, s} end
end
local function fillThen(atCap)
  pcall(function()
    local s = string.rep("x", 2^20)
    for i = 1, 5000 do hold[i] = s .. i end
  end)
  collectgarbage() pcall(fill, 2^16) collectgarbage() pcall(fill, 2^10) collectgarbage() pcall(fill, 0)
  atCap()
end
local function deeper(n)
  if n > 0 then return deeper(n - 1) + 0 end
  return 0
end
local function atDepth(n, atCap)
  if n > 0 then return atDepth(n - 1, atCap) + 0 end
  deeper(100)
  fillThen(atCap)
  return 0
end
)";

// After the case: whether the state kept to its cap, the case's message, and then, with the filled
// memory and what the case kept dropped, a table of a million numbers built in a compiled loop.
const char* const kAfter = R"(
local held = withinCap()
hold, rest, kept = nil, nil, nil
print(message, held)
local after = {} for i = 1, 1e6 do after[i] = i end
print("survived", #after)
)";

struct Case {
    const char* name;
    const char* before;  // runs before memory is filled; what it makes goes in `kept`
    const char* atCap;   // sets `message` to what failed, or to the last value a call returned
};

const char* const kLoops[][2] = {
    {"t[i] = i", "for i = 1, 1e6 do t[i] = i end"},
    {"t[#t + 1] = i", "for i = 1, 1e6 do t[#t + 1] = i end"},
    {"table.insert", "for i = 1, 1e6 do table.insert(t, i) end"},
    {"while", "local i = 0 while i < 1e6 do i += 1 t[i] = i end"},
};

// Enters a function of a large frame at every level; a coroutine's stack grows for each new level.
const char* const kDeepRecursion =
    "local function deep(n) local a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q, r, s, t, u, v, w, x, y, z = n "
    "local a2, b2, c2, d2, e2, f2, g2, h2, i2, j2, k2, l2, m2, o2, p2, q2, r2, s2, t2, u2, v2, w2, x2, y2, z2 = n "
    "local a3, b3, c3, d3, e3, f3, g3, h3, i3, j3, k3, l3, m3, o3, p3, q3, r3, s3, t3, u3, v3, w3, x3, y3, z3 = n "
    "local a4, b4, c4, d4, e4, f4, g4, h4, i4, j4, k4, l4, m4, o4, p4, q4, r4, s4, t4, u4, v4, w4, x4, y4, z4 = n "
    "return deep(a + 1) + 1 end "
    "kept = table.create(20, false) for i = 1, 20 do kept[i] = coroutine.create(deep) end";
const char* const kResumeEach = "for i = 1, 20 do message = select(-1, pcall(coroutine.resume, kept[i], 1)) end";

const Case kCases[] = {
    {"table.create", "", "message = select(2, pcall(table.create, 1e7, 0))"},
    {"string.rep", "", "message = select(2, pcall(string.rep, 'y', 2^24))"},
    {"table.concat", "", "message = select(2, pcall(table.concat, hold))"},
    {"buffer.create", "", "message = select(2, pcall(buffer.create, 2^24))"},
    {"string keys", "kept = function() local t = {} for i = 1, 1e6 do t['k' .. i] = i end end",
     "message = select(2, pcall(kept))"},
    {"a table in each slot", "kept = function() local t = {} for i = 1, 1e6 do t[i] = {} end end",
     "message = select(2, pcall(kept))"},
    {"a text doubled", "kept = function() local s = 'x' while true do s = s .. s end end",
     "message = select(2, pcall(kept))"},
    {"vectors", "kept = function() local t = {} for i = 1, 1e6 do t[i] = vector.create(i, i, i) end end",
     "message = select(2, pcall(kept))"},
    {"a metamethod",
     "local grows = setmetatable({}, {__index = function() local t = {} for i = 1, 1e6 do t[i] = i end return t end}) "
     "kept = function() return grows.field end",
     "message = select(2, pcall(kept))"},
    // xpcall itself needs some room (its stack, the closure that keeps its handler from running twice):
    // the smaller values filled are dropped first.
    {"an error handler", "kept = function() local t = {} for i = 1, 1e6 do t[i] = i end return 'handled' end",
     "rest = nil collectgarbage() message = select(2, xpcall(error, kept, 'failed'))"},
    {"deep recursion in coroutines", kDeepRecursion, kResumeEach},
};

std::string script(const std::string& before, const std::string& atCap) {
    return "local message, kept\n" + before + "\n" + kFill + "atDepth(300, function()\n" + atCap + "\nend)\n" + kAfter;
}

const char* const kExpected = "not enough memory\ttrue\nsurvived\t1000000\n";

// The loops that grow a table element by element, each called, run in a coroutine and wrapped.
TEST(MemoryCap, LoopsGrowingATableFailAtTheCapCalledOrInACoroutine) {
    for (const auto& [name, loop] : kLoops) {
        const std::string body = std::string("function() local t = {} ") + loop + " end";
        const std::pair<std::string, std::string> ways[] = {
            {"kept = " + body, "message = select(2, pcall(kept))"},
            {"kept = coroutine.create(" + body + ")", "message = select(-1, pcall(coroutine.resume, kept))"},
            {"kept = coroutine.wrap(" + body + ")", "message = select(2, pcall(kept))"},
        };
        for (const auto& [before, atCap] : ways) {
            for (Engine engine : {Engine::Compiled, Engine::Interpreted}) {
                SCOPED_TRACE(std::string(name) + " " + atCap + " " + engineName(engine));
                EXPECT_EXIT(runAndExit(script(before, atCap), engine), ::testing::ExitedWithCode(0),
                            ::testing::Eq(kExpected));
            }
        }
    }
}

TEST(MemoryCap, LibraryFunctionsValuesMetamethodsHandlersAndStacksFailAtTheCap) {
    for (const Case& at : kCases) {
        for (Engine engine : {Engine::Compiled, Engine::Interpreted}) {
            SCOPED_TRACE(std::string(at.name) + " " + engineName(engine));
            EXPECT_EXIT(runAndExit(script(at.before, at.atCap), engine), ::testing::ExitedWithCode(0),
                        ::testing::Eq(kExpected));
        }
    }
}

// With a debug hook of the embedder's own the allocator cannot check the cap at the next
// instruction, so it refuses at the cap itself, also where a coroutine's stack must grow to enter a
// function whose frame does not fit: the frame is replaced, as later LuaJIT versions do, so that
// LuaJIT writes the error inside the stack (it used to write past the stack's end, and the process
// soon crashed).
TEST(MemoryCap, WithADebugHookOfTheEmbeddersAStackGrowingForALargeFrameIsRefusedInPlace) {
    const std::string source = std::string("local message, kept\n") + kDeepRecursion + "\n" + kFill +
                               "atDepth(300, function()\n" + kResumeEach + "\nend)\n"
                               "hold, rest, kept = nil, nil, nil\ncollectgarbage()\nprint(message)\n";
    for (Engine engine : {Engine::Compiled, Engine::Interpreted}) {
        SCOPED_TRACE(engineName(engine));
        EXPECT_EXIT(runAndExit(source, engine, true), ::testing::ExitedWithCode(0),
                    ::testing::Eq("not enough memory\n"));
    }
}

// A resume passing more values than a new coroutine's stack has room for, at the cap: the resume
// fails in its caller, and the coroutines, untouched, run once there is room. (LuaJIT grows the
// stack inside the resume, where running out of memory used to fail the caller with some other
// value and leave each coroutine unable to run.) The resumes are made deep in a recursion, so that
// the collection before the cap is set does not shrink the calling stack, which has room for them.
const char* const kResumesPassingManyValues = R"(
local threads = table.create(20, false)
for i = 1, 20 do threads[i] = coroutine.create(function(...) return select("#", ...) end) end
local messages = table.create(20, false)
local function resumeAll()
  for i = 1, 20 do
    messages[i] = select(-1, pcall(coroutine.resume, threads[i], 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
      15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
      42, 43, 44, 45, 46, 47, 48, 49, 50))
  end
end
local function atDepth(n)
  if n > 0 then return atDepth(n - 1) + 0 end
  capAt(0)
  resumeAll()
  capAt(0)
  return 0
end
atDepth(200)
print(messages[1], messages[20])
resumeAll()
print(messages[1], messages[20], coroutine.status(threads[1]))
)";

TEST(MemoryCap, AResumePassingManyValuesFailsInTheCallerAndLeavesTheCoroutineWhole) {
    for (Engine engine : {Engine::Compiled, Engine::Interpreted}) {
        SCOPED_TRACE(engineName(engine));
        EXPECT_EXIT(runAndExit(kResumesPassingManyValues, engine), ::testing::ExitedWithCode(0),
                    ::testing::Eq("not enough memory\tnot enough memory\n50\t50\tdead\n"));
    }
}

// The allocator can read LuaJIT's state on this machine, so compiled code stays on; a LuaJIT whose
// layout differs shows here (the states then run with the compiler off).
TEST(MemoryCap, CompiledCodeIsRefusedThroughTheCheckedLayout) {
    VmState vm;
    EXPECT_TRUE(vm.internals().luajit.located());
}

}  // namespace
}  // namespace brivel::vm::test
