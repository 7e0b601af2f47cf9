// A script at the memory cap: wherever it allocates, in compiled or interpreted code, it gets "not
// enough memory", the state goes on, and what it drops is memory again; below the cap, what it drops
// makes room before anything is refused. Each case runs in a child process, so that a crash fails the
// case instead of ending the test program; every case runs again where LuaJIT's layout is not found.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VmTestSupport.h"
#include "core/Log.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm::test {
namespace {

constexpr size_t kCap = size_t{64} << 20;

// Compiled: LuaJIT's compiler on, as states run. Interpreted: off. UnknownLayout: the state's check of
// LuaJIT's layout fails, as with another build of LuaJIT (the compiler is then off).
enum class Engine { Compiled, Interpreted, UnknownLayout };

const char* engineName(Engine engine) {
    switch (engine) {
        case Engine::Compiled: return "compiled";
        case Engine::Interpreted: return "interpreted";
        case Engine::UnknownLayout: return "unknown layout";
    }
    return "";
}

constexpr Engine kEngines[] = {Engine::Compiled, Engine::Interpreted, Engine::UnknownLayout};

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

// What the log says, once in a process, where the layout is not found: "log: " and the line.
const char* const kUnknownLayoutLog =
    "log: LuaJIT's compiler is off in every script state: LuaJIT's internal layout is not the one this build "
    "reads (its checks are set to fail in this process), so compiled code could not be refused an allocation at "
    "the memory cap\n";

// What a child run of `engine` writes for a script that printed `output`.
std::string childOutput(Engine engine, const std::string& output) {
    return (engine == Engine::UnknownLayout ? kUnknownLayoutLog : "") + output;
}

// Where the layout is not found: every later state of this process runs so, and each line the log
// gets goes to standard error as "log: " and the line.
void failLayoutChecks() {
    LuaJitLayout::failEveryCheckForTesting();
    Log::init("", false, false);
    Log::setSink([](LogLevel, std::string_view, std::string_view message) {
        std::fprintf(stderr, "log: %.*s\n", static_cast<int>(message.size()), message.data());
    });
}

// Runs `source` in a state capped at kCap, as `engine` says (and with a debug hook of the embedder's
// own), writes what it printed (and its error, if it failed) to standard error, closes the state and
// exits: 0 when the script ran to its end.
// owe(): the allocator asks for a collection near the cap, as it does when memory reaches the point
// of one: it runs at the next check that can run one.
int owe(lua_State* L) {
    VmState::from(L)->askForCollectionForTesting();
    return 0;
}

// capOnCollection(): the next collection finds the state at its cap (a finalizer sets the cap to what
// the state then holds).
int capOnCollection(lua_State* L) {
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State* collecting) {
        VmState* vm = VmState::from(collecting);
        vm->setMemoryLimit(vm->memoryUsed());
        return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    return 0;
}

[[noreturn]] void runAndExit(const std::string& source, Engine engine, bool embedderHook = false,
                             bool collectionsOwed = false) {
    int status = 0;
    if (engine == Engine::UnknownLayout) failLayoutChecks();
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
        if (collectionsOwed) {
            lua_pushcfunction(L, owe);
            lua_setfield(L, -2, "owe");
            lua_pushcfunction(L, capOnCollection);
            lua_setfield(L, -2, "capOnCollection");
        }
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
    for (Engine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        EXPECT_EXIT(runAndExit(kFilledThenGrown, engine), ::testing::ExitedWithCode(0),
                    ::testing::Eq(childOutput(engine, "filled\nfalse\tnot enough memory\nsurvived\n")));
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
// memory and what the case kept dropped and collected, a table of a million numbers built in a
// compiled loop. (Without the collection, the first block past the cap may be refused once with the
// garbage still there: the last collection left no room.)
const char* const kAfter = R"(
local held = withinCap()
hold, rest, kept = nil, nil, nil
collectgarbage()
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
            for (Engine engine : kEngines) {
                SCOPED_TRACE(std::string(name) + " " + atCap + " " + engineName(engine));
                EXPECT_EXIT(runAndExit(script(before, atCap), engine), ::testing::ExitedWithCode(0),
                            ::testing::Eq(childOutput(engine, kExpected)));
            }
        }
    }
}

TEST(MemoryCap, LibraryFunctionsValuesMetamethodsHandlersAndStacksFailAtTheCap) {
    for (const Case& at : kCases) {
        for (Engine engine : kEngines) {
            SCOPED_TRACE(std::string(at.name) + " " + engineName(engine));
            EXPECT_EXIT(runAndExit(script(at.before, at.atCap), engine), ::testing::ExitedWithCode(0),
                        ::testing::Eq(childOutput(engine, kExpected)));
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
    for (Engine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        EXPECT_EXIT(runAndExit(source, engine, true), ::testing::ExitedWithCode(0),
                    ::testing::Eq(childOutput(engine, "not enough memory\n")));
    }
}

// One of LuaJIT's own library functions called straight from pcall at the cap, making a small block.
// Where the layout is found, it is refused inside the call. Where it is not, nothing tells its block
// from a stack growing for a function's entry, which must not be refused: the block is granted, and
// "not enough memory" comes at the next instruction, after the call has returned. (The library's own
// functions that size a block from their arguments refuse it themselves, the same everywhere.)
const char* const kLibraryCallAtTheCap = R"(
local where = "nowhere"
local function attempt()
  local ok, result = pcall(string.rep, "x", 1000)
  where = if ok then "after the call" else "in the call"
  return result
end
)";

TEST(MemoryCap, WhereTheLayoutIsNotFoundALibraryCallsSmallBlockFailsAtTheNextInstruction) {
    const std::string source = std::string("local message, kept\n") + kLibraryCallAtTheCap + kFill +
                               "atDepth(300, function() message = select(2, pcall(attempt)) end)\n"
                               "hold, rest, kept = nil, nil, nil\ncollectgarbage()\nprint(where, message)\n";
    for (Engine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        const char* where = engine == Engine::UnknownLayout ? "nowhere" : "in the call";
        EXPECT_EXIT(runAndExit(source, engine), ::testing::ExitedWithCode(0),
                    ::testing::Eq(childOutput(engine, std::string(where) + "\tnot enough memory\n")));
    }
}

// A resume passing more values than a new coroutine's stack has room for, at the cap: the resume
// fails in its caller, and the coroutines, untouched, run once there is room. (LuaJIT grows the
// stack inside the resume, where running out of memory used to fail the caller with some other
// value and leave each coroutine unable to run.) The resumes are made deep in a recursion, so that
// the collection before the cap is set does not shrink the calling stack, which has room for them.
// Where the layout is not found, the room a resume needs is that of the largest stack.
std::string resumesPassingManyValues(size_t roomAfter) {
    return R"(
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
  capAt()" + std::to_string(roomAfter) + R"()
  return 0
end
atDepth(200)
print(messages[1], messages[20])
resumeAll()
print(messages[1], messages[20], coroutine.status(threads[1]))
)";
}

TEST(MemoryCap, AResumePassingManyValuesFailsInTheCallerAndLeavesTheCoroutineWhole) {
    for (Engine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        size_t roomAfter = engine == Engine::UnknownLayout ? LuaJitLayout::kLargestStackBytes : 0;
        EXPECT_EXIT(runAndExit(resumesPassingManyValues(roomAfter), engine), ::testing::ExitedWithCode(0),
                    ::testing::Eq(childOutput(engine, "not enough memory\tnot enough memory\n50\t50\tdead\n")));
    }
}

// A resume passing many values makes room for them on the coroutine's stack first; a collection owed
// at that moment finds the state at its cap. Enough passes to be compiled, each through `resume`, a
// call of the public function (coroutine.resume, or the function coroutine.wrap made) for the i-th
// coroutine: each gives its results or fails with "not enough memory" in its caller, and each
// coroutine refused then runs whole once there is room. (The resume charged the values after making
// the room, and the charge ran the owed collection, which shrank the coroutine's stack back: LuaJIT's
// resume then grew it at the cap and raised the error on the coroutine, which crashed the process.)
std::string resumesWithACollectionOwed(const char* resume) {
    return std::string(R"(
local threads, wrappers = table.create(300, false), table.create(300, false)
for i = 1, 300 do
  threads[i] = coroutine.create(function(...) return select("#", ...) end)
  wrappers[i] = coroutine.wrap(function(...) return select("#", ...) end)
end
local atTheCap = true
local function resume(i, ...)
  if atTheCap then
    capOnCollection()
    owe()
  end
  )") + resume + R"(
end
local function resumeWithMany(i)
  return pcall(resume, i, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50)
end
local given, refused = 0, {}
for i = 1, 300 do
  local ok, count = resumeWithMany(i)
  capAt()
  if ok and count == 50 then given += 1 elseif not ok and count == "not enough memory" then refused[#refused + 1] = i end
end
print(given + #refused)
atTheCap = false
local whole = 0
for _, i in refused do
  local ok, count = resumeWithMany(i)
  if ok and count == 50 then whole += 1 end
end
print(whole == #refused)
)";
}

TEST(MemoryCap, AResumeWithACollectionOwedGivesItsResultsOrFailsInTheCaller) {
    const char* const resumes[] = {"return select(2, coroutine.resume(threads[i], ...))", "return wrappers[i](...)"};
    for (const char* resume : resumes) {
        for (Engine engine : kEngines) {
            SCOPED_TRACE(std::string(resume) + ", " + engineName(engine));
            EXPECT_EXIT(runAndExit(resumesWithACollectionOwed(resume), engine, false, true), ::testing::ExitedWithCode(0),
                        ::testing::Eq(childOutput(engine, "300\ntrue\n")));
        }
    }
}

// A share of the cap held in small tables (filled without ever reaching the cap), then short texts
// built in a loop, which LuaJIT compiles, each dropped at once: the collections keep pace with the
// garbage in compiled code too, and the loop runs to its end. (LuaJIT alone starts a collection at
// twice what the last one kept, past the cap from half of it on; compiled code never reached the
// collection the allocator asked for at the next interpreted instruction.)
std::string garbageWithHeld(int percent) {
    return "local target = " + std::to_string(kCap / 100 * static_cast<size_t>(percent)) + R"(
local hold, n = {}, 0
while collectgarbage("count") * 1024 < target do
  for _ = 1, 1000 do n += 1 hold[n] = {n} end
end
collectgarbage()
print(pcall(function()
  local total = 0
  for i = 1, 1e6 do local s = "garbage" .. i total += #s end
  return total
end))
print(#hold == n)
)";
}

TEST(MemoryCap, ALoopMakingGarbageRunsToItsEndWithMostOfTheCapHeld) {
    for (int percent : {60, 94}) {
        for (Engine engine : kEngines) {
            SCOPED_TRACE(std::to_string(percent) + " percent held, " + engineName(engine));
            EXPECT_EXIT(runAndExit(garbageWithHeld(percent), engine), ::testing::ExitedWithCode(0),
                        ::testing::Eq(childOutput(engine, "true\t12888896\ntrue\n")));
        }
    }
}

// Memory filled to the cap, then one of LuaJIT's own string functions (a fast function, which leaves
// the thread's top where its caller's last instruction put it) refused inside pcall, in a loop: every
// pass runs and stores what pcall gave. (LuaJIT wrote the message at that stale top, over a slot of
// the loop: the loop stopped after a pass, stored the wrong values or crashed.) Where the layout is
// not found the block is granted, and the error comes at the next instruction unless the collection
// there makes room: outside the pcall when the function is called straight from it.
// The third column says whether the call is made straight from pcall: where the layout is not found,
// the error may then come outside it.
struct FastFunctionCase {
    const char* name;
    const char* call;
    bool straightFromPcall;
};

const FastFunctionCase kFastFunctionsAtTheCap[] = {
    {"string.sub", "pcall(string.sub, text, i, i + 99)", true},
    {"s:sub", "pcall(cut, i)", false},
    {"string.upper", "pcall(string.upper, text)", true},
    {"string.lower", "pcall(string.lower, text)", true},
    {"string.reverse", "pcall(string.reverse, text)", true},
    {"string.char", "pcall(string.char, 65 + i)", true},
};

std::string fastFunctionAtTheCap(const std::string& call) {
    return R"(
local rest
local function fill(size)
  local s = string.rep("y", size)
  while true do rest = {rest, s} end
end
local text = string.rep("0123456789", 20)
local function cut(i) return text:sub(i, i + 99) end
local ok, result = table.create(5, "unset"), table.create(5, "unset")
local passes = 0
pcall(fill, 2^20) collectgarbage() pcall(fill, 2^10) collectgarbage() pcall(fill, 0)
collectgarbage()
local i = 1
while i <= 5 do
  passes += 1
  ok[i], result[i] = )" + call + R"(
  i += 1
end
rest = nil collectgarbage()
local good = 0
for k = 1, 5 do
  if (ok[k] == false and result[k] == "not enough memory") or (ok[k] == true and type(result[k]) == "string") then
    good += 1
  end
end
print(passes, good)
)";
}

TEST(MemoryCap, OneOfLuaJitsOwnStringFunctionsRefusedInsidePcallLeavesItsCallerWhole) {
    for (const auto& [name, call, straightFromPcall] : kFastFunctionsAtTheCap) {
        for (Engine engine : kEngines) {
            SCOPED_TRACE(std::string(name) + " " + engineName(engine));
            if (engine == Engine::UnknownLayout && straightFromPcall) {
                // Whether the granted block passes the cap depends on the room the fill left.
                auto exitedWholeOrRefused = [](int status) {
                    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
                };
                EXPECT_EXIT(runAndExit(fastFunctionAtTheCap(call), engine), exitedWholeOrRefused,
                            ::testing::AnyOf(::testing::Eq(childOutput(engine, "5\t5\n")),
                                             ::testing::Eq(childOutput(engine, "error: not enough memory\n"))));
            } else {
                EXPECT_EXIT(runAndExit(fastFunctionAtTheCap(call), engine), ::testing::ExitedWithCode(0),
                            ::testing::Eq(childOutput(engine, "5\t5\n")));
            }
        }
    }
}

// A coroutine that joins texts and is resumed at the cap, room by room, until it dies of "not enough
// memory", then resumed again there: LuaJIT's resume of a dead coroutine writes its first result over
// its own frame before it makes the message, so a refusal of that message found no function below
// the frame's base. (Refused, LuaJIT read the result as the frame's function and the process crashed,
// with or without a debug hook of the embedder's.)
// The coroutine's loop, and what the resuming loop passes it.
const std::pair<const char*, const char*> kDyingCoroutines[] = {
    {"n += 1 ring[n % 8 + 1] = {a, a .. n, a .. n .. n}", "'p'"},
    {"n += 1 local _ = {a, a .. n}", "'p' .. i"},
};

std::string deadCoroutineResumedAtTheCap(const char* loop, const char* argument) {
    return std::string(R"(
local n = 0
local ring = table.create(8, false)
local co = coroutine.create(function(a)
  while true do )") + loop + R"( a = coroutine.yield("fine") end
end)
local function body(m)
  for i = 1, m do
    local _, v = coroutine.resume(co, )" + argument + R"()
    if v ~= "fine" then return v end
  end
  return "done"
end
body(300)
for room = 0, 40 do
  capAt(room * 24)
  pcall(body, 2000)
  capAt()
end
print("survived")
)";
}

TEST(MemoryCap, ACoroutineThatDiedAtTheCapIsResumedThereAgain) {
    for (const auto& [loop, argument] : kDyingCoroutines) {
        for (bool embedderHook : {false, true}) {
            for (Engine engine : kEngines) {
                SCOPED_TRACE(std::string(loop) + ", " + engineName(engine) + (embedderHook ? ", embedder's hook" : ""));
                EXPECT_EXIT(runAndExit(deadCoroutineResumedAtTheCap(loop, argument), engine, embedderHook),
                            ::testing::ExitedWithCode(0), ::testing::Eq(childOutput(engine, "survived\n")));
            }
        }
    }
}

// Fills the table `t` with small tables until the state holds `share` of the cap.
const char* const kFillToShare = R"(
local function fill(t, share)
  local n = #t
  while collectgarbage("count") * 1024 < share * cap do
    for _ = 1, 1000 do n += 1 t[n] = {n} end
  end
end
)";

// 40 percent of the cap held and another 40 dropped since the last collection, then a table grown in
// a loop that LuaJIT compiles and that allocates nothing else, so it makes no collector check of its
// own: the growth would pass the cap, and the collection it asks for runs within the budget's count
// of passes, so the loop runs to its end. (It used to be refused at the cap with the garbage still
// there.)
const char* const kGrowthWithGarbage = R"(
local live, dropped = {}, {}
fill(live, 0.4)
fill(dropped, 0.8)
collectgarbage()
dropped = nil
local t = {}
print(pcall(function() for i = 1, 2^21 do t[i] = i end end))
print(#t, #live > 0)
)";

TEST(MemoryCap, ACompiledLoopGrowingATableRunsToItsEndWhereGarbageMakesRoom) {
    const std::string source = "local cap = " + std::to_string(kCap) + kFillToShare + kGrowthWithGarbage;
    for (Engine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        EXPECT_EXIT(runAndExit(source, engine), ::testing::ExitedWithCode(0),
                    ::testing::Eq(childOutput(engine, "true\n2097152\ttrue\n")));
    }
}

// A single allocation of a fifth of the cap or so (a tenth for the join), with more than half the cap
// held and memory filled to 90 percent with what was dropped since the last collection. A library function that sizes its block from its
// arguments collects first, so the garbage makes room and the call succeeds. A join is made by an
// instruction, inside which nothing can collect: it is refused although the garbage would make room,
// and the collection the refusal asks for runs before the next instruction, so the same join then
// succeeds.
const char* const kOneLargeAllocation = R"(
local live, dropped = {}, {}
fill(live, 0.5)
local function bytes(share) return math.floor(share * cap) end
local function refill()
  dropped = nil
  collectgarbage()
  dropped = {}
  fill(dropped, 0.9)
  collectgarbage()
  dropped = nil
end
-- Each row: its name, what it makes before memory is filled (kept as `input`), and its call. The
-- library's own functions and the helpers over LuaJIT's own (whose texts are built in a buffer first,
-- twice their size) each need a fifth of the cap or more.
local rows = {
  {"table.create", nil, function() return table.create(bytes(0.2) // 8, 0) end},
  {"buffer.create", nil, function() return buffer.create(bytes(0.2)) end},
  {"buffer.tostring", function() return buffer.create(bytes(0.15)) end, buffer.tostring},
  {"buffer.readstring", function() return buffer.create(bytes(0.15)) end,
   function(b) return buffer.readstring(b, 0, buffer.len(b)) end},
  {"table.clone", function() return table.create(bytes(0.15) // 8, 0) end, table.clone},
  {"table.concat", function() return table.create(4, string.rep("x", bytes(0.025))) end, table.concat},
  {"string.rep", nil, function() return string.rep("x", bytes(0.1)) end},
  {"string.upper", function() return string.rep("x", bytes(0.1)) end, string.upper},
  {"string.sub", function() return string.rep("x", bytes(0.15)) end, function(s) return s:sub(2) end},
}
for _, row in rows do
  local input = if row[2] then row[2]() else nil
  refill()
  local ok, result = pcall(row[3], input)
  print(row[1], ok, type(result))
end
collectgarbage()
local piece = string.rep("x", bytes(0.05))
refill()
local function join() return #(piece .. piece) end
print(pcall(join))
print(pcall(join))
)";

TEST(MemoryCap, ASingleAllocationPastTheRoomLeftCollectsFirstInALibraryCallAndIsRefusedOnceInAJoin) {
    const std::string source = "local cap = " + std::to_string(kCap) + kFillToShare + kOneLargeAllocation;
    const std::string joined = std::to_string(kCap / 20 * 2);
    for (Engine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        // Where the layout is not found, the join is granted, and the next instruction finds the state
        // within its cap once the garbage is collected.
        const std::string join = engine == Engine::UnknownLayout ? "true\t" + joined + "\n" : "false\tnot enough memory\n";
        EXPECT_EXIT(runAndExit(source, engine), ::testing::ExitedWithCode(0),
                    ::testing::Eq(childOutput(engine, "table.create\ttrue\ttable\n"
                                                      "buffer.create\ttrue\tbuffer\n"
                                                      "buffer.tostring\ttrue\tstring\n"
                                                      "buffer.readstring\ttrue\tstring\n"
                                                      "table.clone\ttrue\ttable\n"
                                                      "table.concat\ttrue\tstring\n"
                                                      "string.rep\ttrue\tstring\n"
                                                      "string.upper\ttrue\tstring\n"
                                                      "string.sub\ttrue\tstring\n"
                                                      + join + "true\t" + joined + "\n")));
    }
}

// The allocator can read LuaJIT's state on this machine, so compiled code stays on; a LuaJIT whose
// layout differs shows here (the states then run with the compiler off).
TEST(MemoryCap, CompiledCodeIsRefusedThroughTheCheckedLayout) {
    VmState vm;
    EXPECT_TRUE(vm.internals().luajit.located());
    EXPECT_EQ(vm.internals().luajit.failure(), nullptr);
}

// jit.status() of the state: whether LuaJIT's compiler is on.
bool compilerOn(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, "jit");
    lua_getfield(L, -1, "status");
    lua_call(L, 0, 1);
    bool on = lua_toboolean(L, -1);
    lua_pop(L, 3);
    return on;
}

// Where the layout is not found, every state runs with the compiler off, and the log says so once in
// the process, with the reason.
TEST(MemoryCap, WhereTheLayoutIsNotFoundTheCompilerIsOffAndTheLogSaysSoOnce) {
    EXPECT_EXIT(
        {
            failLayoutChecks();
            for (int i = 0; i < 3; ++i) {
                VmState vm;
                std::fprintf(stderr, "located %d, compiler %s\n", vm.internals().luajit.located(),
                             compilerOn(vm.main()) ? "on" : "off");
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::Eq(std::string(kUnknownLayoutLog) + "located 0, compiler off\nlocated 0, compiler off\n"
                                                       "located 0, compiler off\n"));
    VmState vm;
    EXPECT_TRUE(compilerOn(vm.main()));
}

}  // namespace
}  // namespace brivel::vm::test
