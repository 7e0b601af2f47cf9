// debug: info and traceback only.

#include <cstring>
#include <string>

#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

// Reads the optional thread argument; returns the index of the first argument after it.
lua_State* threadArgument(lua_State* L, int& first) {
    if (lua_type(L, 1) == LUA_TTHREAD) {
        first = 2;
        return lua_tothread(L, 1);
    }
    first = 1;
    return L;
}

// Pushes the parameter count and vararg flag of the function on top (removing it); library functions
// count as C functions.
void pushArity(lua_State* L) {
    int function = lua_gettop(L);
    if (isLibraryFunction(L, function)) {
        lua_pop(L, 1);
        lua_pushnumber(L, 0);
        lua_pushboolean(L, 1);
        return;
    }
    lua_pushvalue(L, lua_upvalueindex(1));  // jit.util.funcinfo
    lua_pushvalue(L, function);
    lua_call(L, 1, 1);
    lua_getfield(L, -1, "params");
    lua_getfield(L, -2, "isvararg");
    lua_remove(L, -3);
    lua_remove(L, -3);
}

int debugInfo(lua_State* L) {
    int first = 1;
    lua_State* thread = threadArgument(L, first);
    std::string options(checkString(L, first + 1));
    lua_Debug ar;
    bool byLevel = false;
    bool script = true;  // a script's function; library functions show as C functions
    // A level may be given as a numeric text, as the other readers of levels take it.
    checkNumberText(L, first);
    if (lua_type(L, first) == LUA_TNUMBER || (lua_type(L, first) == LUA_TSTRING && lua_isnumber(L, first))) {
        int level = checkInt(L, first);
        if (level < 0) raiseArgumentError(L, first, "level can't be negative");
        StackLevel found;
        if (!pushStackLevel(L, thread, level, found)) return 0;
        ar = found.frame;
        lua_getinfo(thread, "Sln", &ar);
        ar.currentline = currentLine(L, thread, found);
        script = found.script;
        byLevel = true;
    } else if (lua_type(L, first) == LUA_TFUNCTION) {
        lua_pushvalue(L, first);
        lua_pushvalue(L, first);
        lua_getinfo(L, ">Sln", &ar);
        script = !isLibraryFunction(L, first);
    } else {
        raiseArgumentError(L, first, "function or level expected");
    }
    int function = lua_gettop(L);
    bool seen[26] = {};
    int results = 0;
    for (char option : options) {
        if (option >= 'a' && option <= 'z') {
            if (seen[option - 'a']) raiseArgumentError(L, first + 1, "duplicate option");
            seen[option - 'a'] = true;
        }
        switch (option) {
        case 's': {
            std::string source = script ? sourceName(L, ar) : "[C]";
            lua_pushlstring(L, source.data(), source.size());
            ++results;
            break;
        }
        case 'l':
            lua_pushnumber(L, !script ? -1 : byLevel ? ar.currentline : ar.linedefined);
            ++results;
            break;
        case 'n': {
            // The name the function was declared with, whoever called it.
            std::string name = functionName(L, function);
            lua_pushlstring(L, name.data(), name.size());
            ++results;
            break;
        }
        case 'f':
            lua_pushvalue(L, function);
            ++results;
            break;
        case 'a':
            lua_pushvalue(L, function);
            pushArity(L);
            results += 2;
            break;
        default: raiseArgumentError(L, first + 1, "invalid option");
        }
    }
    return results;
}

int debugTraceback(lua_State* L) {
    int first = 1;
    lua_State* thread = threadArgument(L, first);
    std::string_view message = optString(L, first, {});
    int level = optInt(L, first + 1, thread == L ? 1 : 0);
    if (level < 0) raiseArgumentError(L, first + 1, "level can't be negative");
    std::string trace = stackTraceForScript(L, thread, level);
    if (lua_isnoneornil(L, first)) {
        chargeWork(L, trace.size());
        lua_pushlstring(L, trace.data(), trace.size());
        return 1;
    }
    // The message is joined to the levels' lines in the state, under its cap, and not copied outside
    // it: charged before, as the join copies it twice (into a buffer, then into the text).
    chargeWork(L, 2 * message.size() + 2 * trace.size());
    lua_pushvalue(L, first);  // the message, as text (optString made it so)
    lua_pushliteral(L, "\n");
    lua_pushlstring(L, trace.data(), trace.size());
    lua_concat(L, 3);
    return 1;
}

}  // namespace

void openDebugLibrary(lua_State* L) {
    nameFunction(debugInfo, "info");
    nameFunction(debugTraceback, "traceback");
    lua_newtable(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_getfield(L, -1, "jit.util");
    lua_remove(L, -2);
    lua_call(L, 0, 1);
    lua_getfield(L, -1, "funck");
    internalsOf(L).functionConstantsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getfield(L, -1, "funcinfo");
    lua_remove(L, -2);
    lua_pushcclosure(L, debugInfo, 1);
    lua_setfield(L, -2, "info");
    lua_pushcfunction(L, debugTraceback);
    lua_setfield(L, -2, "traceback");
    lua_setglobal(L, "debug");
}

}  // namespace brivel::vm
