#include "script/vm/Chunks.h"

#include <string_view>

#include "script/vm/CallStack.h"
#include "script/vm/SourceLowering.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

// Once some chunk goes by an alias, protected calls write messages back to the names as given.
// pcall fails with exactly two values; xpcall's handler sees the written-back message.
const char* const kRestoringCalls = R"(
local pcall, xpcall, type, restore = ...
local function failed(ok, ...)
  if ok then return ok, ... end
  return ok, restore((...))
end
local function restoring(f, ...)
  return failed(pcall(f, ...))
end
local function restoringX(f, handler, ...)
  if type(handler) ~= "function" then return failed(xpcall(f, handler, ...)) end
  return xpcall(f, function(message) return handler(restore(message)) end, ...)
end
return restoring, restoringX
)";

void installRestoringCalls(lua_State* L) {
    pushSharedGlobals(L);
    int globals = lua_gettop(L);
    lua_getfield(L, globals, "pcall");
    lua_getfield(L, globals, "xpcall");
    lua_getfield(L, globals, "type");
    lua_pushcfunction(L, restoreChunkNamesFunction);
    runHelperChunk(L, kRestoringCalls, 4, 2);
    // LuaJIT's own protected calls now stand for these on the stack, and a frame of one right
    // above a frame of the function that called it is part of that function's call.
    const char* const names[] = {"pcall", "xpcall"};
    for (int i = 0; i < 2; ++i) {
        int function = globals + 1 + i;
        setPublicFunction(L, function);
        setInternalCallee(L, function, function);
        pushBuiltin(L, names[i]);
        setStackFace(L, -1, function);
        lua_pop(L, 1);
        pushRef(L, internalsOf(L).helperNamesRef);
        lua_pushvalue(L, function);
        lua_pushstring(L, names[i]);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_setfield(L, globals, "xpcall");
    lua_setfield(L, globals, "pcall");
    lua_pop(L, 1);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string chunkAlias(lua_State* L, const std::string& name) {
    if (name.size() <= kLongestWholeChunkName) return name;
    VmInternals& internals = internalsOf(L);
    auto known = internals.chunkAliases.find(name);
    if (known != internals.chunkAliases.end()) return known->second;
    // The tail names the file; the number keeps aliases of names with the same tail apart.
    std::string number = "#" + std::to_string(internals.chunkAliases.size() + 1);
    size_t tail = kLongestWholeChunkName - 3 - number.size();
    std::string alias = "..." + name.substr(name.size() - tail) + number;
    bool first = internals.chunkAliases.empty();
    internals.chunkAliases.emplace(name, alias);
    internals.chunkNames.emplace(alias, name);
    if (first) installRestoringCalls(L);
    return alias;
}

void restoreChunkNames(lua_State* L, int index) {
    const VmInternals& internals = internalsOf(L);
    if (internals.chunkNames.empty() || lua_type(L, index) != LUA_TSTRING) return;
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    size_t length = 0;
    const char* message = lua_tolstring(L, index, &length);
    std::string text(message, length);
    for (const auto& [alias, name] : internals.chunkNames) replaceAll(text, alias + ":", name + ":");
    if (text.size() == length) return;
    lua_pushlstring(L, text.data(), text.size());
    lua_replace(L, index);
}

int restoreChunkNamesFunction(lua_State* L) {
    lua_settop(L, 1);
    restoreChunkNames(L, 1);
    return 1;
}

bool loadChunk(lua_State* L, const std::string& chunkName, std::string_view source, std::string& error) {
    // The helpers' own name is reserved: their frames are hidden from traces.
    std::string name = chunkName == kHelperChunk + 1 ? chunkName + " " : chunkName;
    LoweredSource lowered = lowerLuauSource(source);
    if (!lowered.ok) {
        error = name + ":" + std::to_string(lowered.line) + ": " + lowered.message;
        return false;
    }
    std::string chunk = "=" + chunkAlias(L, name);
    if (luaL_loadbufferx(L, lowered.lua.data(), lowered.lua.size(), chunk.c_str(), "t") != 0) {
        const char* message = lua_tostring(L, -1);
        restoreChunkNames(L, -1);
        message = lua_tostring(L, -1);
        error = message != nullptr ? message : "failed to load chunk";
        if (error.rfind(name + ":", 0) != 0) error = name + ": " + error;
        lua_pop(L, 1);
        return false;
    }
    if (lowered.takesRuntime) {
        // The chunk takes its helpers and returns the script's function; it can fail only for memory.
        pushLoweringRuntime(L);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            const char* message = lua_tostring(L, -1);
            error = name + ": " + (message != nullptr ? message : "failed to load chunk");
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

void pushLoweringRuntime(lua_State* L) { pushRef(L, internalsOf(L).runtimeRef); }

void pushScriptEnvironment(lua_State* L) {
    lua_newtable(L);
    lua_newtable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).globalsRef);
    lua_setfield(L, -2, "__index");
    lua_pushliteral(L, "The metatable is locked");
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
}

void setScriptEnvironment(lua_State* L, lua_State* thread, int functionIndex) {
    lua_pushvalue(L, -1);
    lua_xmove(L, thread, 1);
    lua_replace(thread, LUA_GLOBALSINDEX);
    if (functionIndex != 0) {
        lua_xmove(L, thread, 1);
        lua_setfenv(thread, functionIndex);
    } else {
        lua_pop(L, 1);
    }
}

void pushSharedGlobals(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).globalsRef); }

}  // namespace brivel::vm
