// The script host: parked threads resumed per step, one resume/yield round trip, memory per idle
// script, and a 1,000-entry table through the value bridge.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <lua.hpp>

#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "script/host/LuaVM.h"
#include "script/vm/Chunks.h"
#include "script/vm/Threads.h"

namespace {

using brivel::LuaVM;

// taskWait(s): wake mode 0 after s seconds of script time.
int taskWait(lua_State* L) {
    LuaVM* host = LuaVM::from(L);
    host->scheduleResume(L, host->now + luaL_optnumber(L, 1, 0), 0, 0);
    return lua_yield(L, 0);
}

int yieldNow(lua_State* L) { return lua_yield(L, 0); }

void registerGlobal(LuaVM& host, const char* name, lua_CFunction function) {
    brivel::vm::pushSharedGlobals(host.state);
    lua_pushcfunction(host.state, function);
    lua_setfield(host.state, -2, name);
    lua_pop(host.state, 1);
}

void BM_ParkedThreadsResumedPerStep(benchmark::State& state) {
    auto game = brivel::DataModel::create();
    LuaVM host(*game, brivel::ContextKind::Server);
    registerGlobal(host, "taskWait", taskWait);
    const int threads = static_cast<int>(state.range(0));
    std::string error;
    host.runChunk("Spawner",
                  "for i = 1, " + std::to_string(threads) +
                      " do coroutine.wrap(function() while true do taskWait(0) end end)() end",
                  error);
    double now = 0;
    for (auto _ : state) {
        now += 1.0 / 60;
        host.step(now);
    }
    state.counters["waiting"] = static_cast<double>(host.waiting.size());
}
BENCHMARK(BM_ParkedThreadsResumedPerStep)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ResumeYieldRoundTrip(benchmark::State& state) {
    auto game = brivel::DataModel::create();
    LuaVM host(*game, brivel::ContextKind::Server);
    registerGlobal(host, "yieldNow", yieldNow);
    auto record = std::make_shared<brivel::ScriptState>();
    lua_State* thread = host.newThread(record);
    std::string error;
    LuaVM::loadChunk(thread, "Loop", "while true do yieldNow() end", error);
    host.resume(thread, 0);
    for (auto _ : state) benchmark::DoNotOptimize(host.resume(thread, 0));
}
BENCHMARK(BM_ResumeYieldRoundTrip);

void BM_MemoryPerIdleScript(benchmark::State& state) {
    const int scripts = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        auto game = brivel::DataModel::create();
        auto host = std::make_unique<LuaVM>(*game, brivel::ContextKind::Server);
        registerGlobal(*host, "taskWait", taskWait);
        std::vector<std::shared_ptr<brivel::Script>> held;
        lua_gc(host->state, LUA_GCCOLLECT, 0);
        double before = lua_gc(host->state, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(host->state, LUA_GCCOUNTB, 0);
        state.ResumeTiming();
        for (int i = 0; i < scripts; ++i) {
            auto script = std::make_shared<brivel::Script>();
            script->Source = "local count = 0\nwhile true do count = count + 1 taskWait(1e9) end";
            host->startScript(script);
            held.push_back(script);
        }
        state.PauseTiming();
        lua_gc(host->state, LUA_GCCOLLECT, 0);
        double after = lua_gc(host->state, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(host->state, LUA_GCCOUNTB, 0);
        state.counters["bytes_per_script"] = (after - before) / scripts;
        host.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MemoryPerIdleScript)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TableThroughTheBridge(benchmark::State& state) {
    auto game = brivel::DataModel::create();
    LuaVM host(*game, brivel::ContextKind::Server);
    auto table = std::make_shared<brivel::ValueTable>();
    for (int i = 1; i <= 1000; ++i) table->entries.emplace_back(brivel::Value(i), brivel::Value("item" + std::to_string(i)));
    brivel::Value value(table);
    lua_State* L = host.state;
    for (auto _ : state) {
        host.pushValue(L, value);
        brivel::Value back = host.toValue(L, -1, 0);
        lua_pop(L, 1);
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TableThroughTheBridge)->Unit(benchmark::kMicrosecond);

}  // namespace
