// Scripts that allocate much (tables filled element by element, tables of tables, string keys, text
// built piece by piece) in a sandboxed state as luau_run runs them, with LuaJIT's compiler on
// (Compiled) and off (Interpreted). Every allocation goes through the state's counting allocator,
// which checks the memory cap. The Held rows run with the state already holding three quarters of
// a 256 MB cap, where the allocator paces the collector by the room left.

#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "script/vm/VmState.h"

#include "ScriptThreads.h"

namespace {

const struct {
    const char* name;
    const char* source;
} kScripts[] = {
    {"array", "local t = {} for i = 1, 1e6 do t[i] = i end"},
    {"append", "local t = {} for i = 1, 3e5 do t[#t + 1] = i * 0.5 end"},
    {"tables", "local t = {} for i = 1, 2e5 do t[i] = {i, i + 1} end"},
    {"keys", "local t = {} for i = 1, 1e5 do t['key' .. i] = i end"},
    {"text", "local parts = {} for i = 1, 1e5 do parts[#parts + 1] = 'item' .. i end "
             "local joined = table.concat(parts, ',') local line = '' "
             "for i = 1, 2000 do line = line .. i .. ';' end"},
};

constexpr size_t kHeldCap = size_t{256} << 20;

// Runs `source` as a script thread, as luau_run does, once per iteration.
void run(benchmark::State& state, const std::string& source, bool compiled, bool held) {
    brivel::vm::VmState vm(brivel::vm::VmOptions{held ? kHeldCap : brivel::vm::kDefaultMemoryLimit});
    lua_State* L = vm.main();
    if (!compiled) luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    if (held) {
        // Three quarters of the cap in long texts, anchored in the registry.
        lua_createtable(L, 192, 0);
        for (int i = 1; i <= 192; ++i) {
            std::string text(size_t{1} << 20, static_cast<char>('a' + i % 26));
            text += std::to_string(i);
            lua_pushlstring(L, text.data(), text.size());
            lua_rawseti(L, -2, i);
        }
        luaL_ref(L, LUA_REGISTRYINDEX);
    }
    vm.armDeadline(3600);
    brivel::bench::runScriptThreads(state, L, [&](lua_State* thread, std::string& error) {
        return brivel::vm::loadChunk(thread, "allocation", source, error);
    });
}

int registerScripts() {
    for (const auto& script : kScripts) {
        std::string source = script.source;
        for (bool held : {false, true}) {
            for (bool compiled : {true, false}) {
                std::string name = std::string("Allocation/") + (compiled ? "Compiled/" : "Interpreted/") +
                                   (held ? "Held/" : "") + script.name;
                benchmark::RegisterBenchmark(name.c_str(), [source, compiled, held](benchmark::State& s) {
                    run(s, source, compiled, held);
                })->Unit(benchmark::kMillisecond);
            }
        }
    }
    // Values of hundreds of MB made in one call each: the time is mostly the system's first touch of
    // the new memory, which a call cannot stop part way.
    const std::string large = "local s = string.rep('a', 2^28) local t = table.create(2^25, 0) "
                              "local b = buffer.create(2^28)";
    benchmark::RegisterBenchmark("Allocation/Compiled/large", [large](benchmark::State& s) {
        run(s, large, true, false);
    })->Unit(benchmark::kMillisecond);
    return 0;
}

const int registered = registerScripts();

}  // namespace
