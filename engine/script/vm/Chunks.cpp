#include "script/vm/Chunks.h"

#include "script/vm/SourceLowering.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

bool loadChunk(lua_State* L, const std::string& chunkName, std::string_view source, std::string& error) {
    // The helpers' own name is reserved: their frames are hidden from traces.
    std::string name = chunkName == kHelperChunk + 1 ? chunkName + " " : chunkName;
    LoweredSource lowered = lowerLuauSource(source);
    if (!lowered.ok) {
        error = name + ":" + std::to_string(lowered.line) + ": " + lowered.message;
        return false;
    }
    std::string chunk = "=" + name;
    if (luaL_loadbufferx(L, lowered.lua.data(), lowered.lua.size(), chunk.c_str(), "t") != 0) {
        const char* message = lua_tostring(L, -1);
        error = message != nullptr ? message : "failed to load chunk";
        if (error.rfind(name + ":", 0) != 0) error = name + ": " + error;
        lua_pop(L, 1);
        return false;
    }
    return true;
}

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
