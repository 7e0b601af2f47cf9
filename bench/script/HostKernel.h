#pragma once

// Runs one kernel of a script host's `shared.kernels` table: each iteration calls it with kLoops.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <lua.hpp>
#include <luajit.h>

#include "core/DataModel.h"
#include "script/host/LuaVM.h"

namespace brivel::bench {

inline constexpr int kLoops = 1000;

inline void runKernel(benchmark::State& state, LuaVM& host, const char* name) {
    lua_State* L = host.state;
    // BRIVEL_BENCH_INTERPRETER=1 measures with the JIT compiler off.
    if (std::getenv("BRIVEL_BENCH_INTERPRETER") != nullptr) luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_getglobal(L, "shared");
    lua_getfield(L, -1, "kernels");
    lua_getfield(L, -1, name);
    int kernel = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, kernel);
        lua_pushnumber(L, kLoops);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    lua_settop(L, 0);
    state.SetItemsProcessed(state.iterations() * kLoops);
}

// Runs `kernels` (a chunk that fills shared.kernels) in a new server game's script host, then its
// kernel `name` as above.
inline void runKernel(benchmark::State& state, const char* kernels, const char* name) {
    auto game = DataModel::create();
    LuaVM host(*game, ContextKind::Server);
    std::string error;
    if (!host.runChunk("Kernels", kernels, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    runKernel(state, host, name);
}

}  // namespace brivel::bench
