// Scripts on deep stacks, run as luau_run runs them: nested calls, yields and yield checks far from
// the coroutine's start, stack overflows caught, an overflow raised again while handling one, and
// recursions through protected calls to the end of the stack. Each iteration runs the whole script once.

#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "script/vm/Chunks.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace {

struct DeepCase {
    const char* name;
    const char* source;
};

const DeepCase kCases[] = {
    {"NestedCalls10000",
     "local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end\n"
     "for i = 1, 10 do assert(f(10000) == 10000) end\n"},
    {"YieldAtDepth10000",
     "local function deep(n) if n == 0 then coroutine.yield() return 0 end return 1 + deep(n - 1) end\n"
     "local co = coroutine.wrap(function() for i = 1, 10 do deep(10000) end return true end)\n"
     "while co() ~= true do end\n"},
    {"IsYieldableAtDepth10000",
     "local function deep(n) if n == 0 then return coroutine.isyieldable() end return (deep(n - 1)) end\n"
     "coroutine.wrap(function() for i = 1, 10 do assert(deep(10000)) end end)()\n"},
    {"ErrorAtDepth10000",
     "local function deep(n) if n == 0 then error('bottom') end return 1 + deep(n - 1) end\n"
     "for i = 1, 10 do assert(not pcall(deep, 10000)) end\n"},
    {"StackOverflowCaught",
     "local function loop() return 1 + loop() end\n"
     "for i = 1, 10 do assert(not pcall(loop)) end\n"},
    {"OverflowWhileHandlingOne",
     "local function loop() return 1 + loop() end\n"
     "for i = 1, 10 do xpcall(loop, function() return pcall(loop) end) end\n"},
    {"OverflowInCoroutine",
     "local function loop() return 1 + loop() end\n"
     "for i = 1, 10 do assert(not coroutine.resume(coroutine.create(loop))) end\n"},
    // Each pass nests protected calls until the stack runs out, and every level goes on.
    {"RecursionThroughPcall",
     "local function rec(n) local ok, v = pcall(rec, n + 1) return ok and v or n end\n"
     "for i = 1, 10 do assert(rec(1) > 5000) end\n"},
    // The recursion fails an assertion at every level, and the handler recurses the same way.
    {"XpcallLoopLoop",
     "local function loop() assert(pcall(loop)) end\n"
     "for i = 1, 10 do assert(not xpcall(loop, loop)) end\n"},
};

void runDeep(benchmark::State& state, const DeepCase& deep) {
    brivel::vm::VmState vm;
    lua_State* L = vm.main();
    for (auto _ : state) {
        lua_State* thread = brivel::vm::newThread(L);
        std::string error;
        if (!brivel::vm::loadChunk(thread, deep.name, deep.source, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        brivel::vm::pushScriptEnvironment(L);
        brivel::vm::setScriptEnvironment(L, thread, 1);
        if (brivel::vm::resumeThread(thread, 0) != 0) {
            state.SkipWithError(lua_tostring(thread, -1));
            return;
        }
        lua_pop(L, 1);
    }
}

[[maybe_unused]] const bool registered = [] {
    for (const DeepCase& deep : kCases) {
        benchmark::RegisterBenchmark((std::string("DeepStack/") + deep.name).c_str(),
                                     [&deep](benchmark::State& state) { runDeep(state, deep); })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
