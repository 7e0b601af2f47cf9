#pragma once

#include <string>

#include <lua.hpp>

#include "script/vm/Chunks.h"
#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace brivel::vm::test {

struct RunResult {
    int status = 0;      // 0 finished, 1 yielded, else the error code (-1: did not load)
    std::string output;  // printed lines, each ending with a line break
    std::string error;   // error value or load error
};

// Runs a chunk in a new script thread with its own environment, as the host does.
class ScriptRunner {
public:
    explicit ScriptRunner(const VmOptions& options = {}) : vm(options) {
        vm.setPrintSink([this](std::string_view line) {
            output.append(line);
            output += '\n';
        });
    }

    // Loads and starts `source`; the new thread stays on the main stack (kept alive) until reset.
    RunResult run(const std::string& source, const std::string& chunkName = "test") {
        lua_State* L = vm.main();
        output.clear();
        thread = newThread(L);
        RunResult result;
        if (!loadChunk(thread, chunkName, source, result.error)) {
            result.status = -1;
            return result;
        }
        pushScriptEnvironment(L);
        setScriptEnvironment(L, thread, 1);
        return finish(resumeThread(thread, 0));
    }

    // A global `armDeadline()` for scripts: arms a deadline of `seconds` (50 ms unless given) from the
    // moment it is called. With 0, the next two clock reads each raise the timeout, and the second
    // spends the deadline.
    void addArmDeadline(double seconds = 0.05) {
        lua_State* L = vm.main();
        pushSharedGlobals(L);
        lua_pushnumber(L, seconds);
        lua_pushcclosure(
            L,
            [](lua_State* from) {
                VmState::from(from)->armDeadline(lua_tonumber(from, lua_upvalueindex(1)));
                return 0;
            },
            1);
        lua_setfield(L, -2, "armDeadline");
        lua_pushcfunction(L, [](lua_State* from) {
            VmState::from(from)->disarmDeadline();
            return 0;
        });
        lua_setfield(L, -2, "disarmDeadline");
        lua_pop(L, 1);
    }

    RunResult finish(int status) {
        RunResult result;
        result.status = status;
        if (status > LUA_YIELD) {
            const char* text = lua_tostring(thread, -1);
            result.error = text != nullptr ? text : "(not a string)";
        }
        result.output = output;
        output.clear();
        return result;
    }

    VmState vm;
    lua_State* thread = nullptr;
    std::string output;
};

// Runs `source` on LuaJIT's own libraries (table.clear too), with nothing of the sandbox; returns what
// it printed.
inline std::string runOnLuaJit(const std::string& source) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "table.clear = require('table.clear')");
    std::string output;
    lua_pushlightuserdata(L, &output);
    lua_pushcclosure(
        L,
        [](lua_State* state) {
            auto* out = static_cast<std::string*>(lua_touserdata(state, lua_upvalueindex(1)));
            out->append(lua_tostring(state, 1)).append("\n");
            return 0;
        },
        1);
    lua_setglobal(L, "print");
    if (luaL_loadbuffer(L, source.data(), source.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        output += std::string("failed: ") + lua_tostring(L, -1);
    }
    lua_close(L);
    return output;
}

}  // namespace brivel::vm::test
