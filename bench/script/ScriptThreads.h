#pragma once

// Runs a script the way luau_run runs a file, once per benchmark iteration: a new script thread of
// the state, with an environment of its own.

#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "script/vm/Chunks.h"
#include "script/vm/Threads.h"

namespace brivel::bench {

// `load(thread, error)` leaves the script's function on the thread, or sets `error` and returns
// false.
template <class Load>
void runScriptThreads(benchmark::State& state, lua_State* L, Load&& load) {
    for (auto _ : state) {
        lua_State* thread = vm::newThread(L);
        std::string error;
        if (!load(thread, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        vm::pushScriptEnvironment(L);
        vm::setScriptEnvironment(L, thread, 1);
        if (vm::resumeThread(thread, 0) != 0) {
            state.SkipWithError(lua_tostring(thread, -1));
            break;
        }
        lua_pop(L, 1);
    }
}

}  // namespace brivel::bench
