#include "LoweredRunner.h"

#include "script/luau/Lowering.h"

#include <stdexcept>
#include <string>

#include <lua.hpp>

namespace brivel::luau::testing {

namespace {

LoweredRunner* runnerOf(lua_State* L) { return static_cast<LoweredRunner*>(lua_touserdata(L, lua_upvalueindex(1))); }

int capturePrint(lua_State* L) {
    LoweredRunner* runner = runnerOf(L);
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (i > 1)
            runner->output += '\t';
        runner->output.append(text ? text : "?", text ? length : 1);
        lua_pop(L, 1);
    }
    runner->output += '\n';
    return 0;
}

// Numbers keep LuaJIT's own text by default; the VM layer gives them Luau's.
const char* const kHost = R"lua(
local numbertext = ...
local function fail(message) error(message, 3) end
return { getmetatable = debug.getmetatable, tostring = tostring, numbertext = numbertext, fail = fail,
         type = type, tonumber = tonumber, rawget = rawget, error = error, next = next, floor = math.floor }
)lua";

void check(lua_State* L, int status) {
    if (status != 0)
        throw std::runtime_error(lua_tostring(L, -1));
}

} // namespace

LoweredRunner::LoweredRunner(std::string_view numberText) {
    L_ = luaL_newstate();
    luaL_openlibs(L_);
    lua_pushlightuserdata(L_, this);
    lua_pushcclosure(L_, capturePrint, 1);
    lua_setglobal(L_, "print");

    std::string_view runtime = loweringRuntimeSource();
    check(L_, luaL_loadbuffer(L_, runtime.data(), runtime.size(), "=runtime"));
    check(L_, luaL_loadstring(L_, kHost));
    std::string numberFunction = "return " + std::string(numberText);
    check(L_, luaL_loadstring(L_, numberFunction.c_str()));
    check(L_, lua_pcall(L_, 0, 1, 0));
    check(L_, lua_pcall(L_, 1, 1, 0));
    check(L_, lua_pcall(L_, 1, 1, 0));
    lua_setfield(L_, LUA_REGISTRYINDEX, "runtime");
}

LoweredRunner::~LoweredRunner() { lua_close(L_); }

RunOutcome LoweredRunner::run(std::string_view source) {
    RunOutcome outcome;
    LowerResult lowered = lowerSource(source);
    if (!lowered.ok) {
        outcome.error = lowered.error;
        return outcome;
    }
    outcome.lowered = true;
    outcome.code = lowered.code;
    output.clear();
    if (luaL_loadbufferx(L_, lowered.code.data(), lowered.code.size(), "=script", "t") != 0) {
        outcome.error = lua_tostring(L_, -1);
        lua_pop(L_, 1);
        return outcome;
    }
    if (lowered.takesRuntime) {
        lua_getfield(L_, LUA_REGISTRYINDEX, "runtime");
        check(L_, lua_pcall(L_, 1, 1, 0));
    }
    outcome.ok = lua_pcall(L_, 0, 0, 0) == 0;
    if (!outcome.ok) {
        const char* text = lua_tostring(L_, -1);
        outcome.error = text ? text : "(error object)";
        lua_pop(L_, 1);
    }
    outcome.output = output;
    return outcome;
}

} // namespace brivel::luau::testing
