#include "script/vm/Errors.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "script/vm/CallStack.h"
#include "script/vm/NumberText.h"
#include "script/vm/ValueTypes.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

bool isHelperSource(const lua_Debug& ar) {
    return ar.source != nullptr && std::strcmp(ar.source, kHelperChunk) == 0;
}

std::mutex namesMutex;
// Each C function's names, its own first, then the aliases it was installed under.
std::unordered_map<lua_CFunction, std::vector<const char*>>& functionNames() {
    static std::unordered_map<lua_CFunction, std::vector<const char*>> names;
    return names;
}

// The name a library function was given (a C function's registered name, a Lua-written one's name),
// or "" for the function at `index`.
std::string ownName(lua_State* L, int index) {
    if (lua_iscfunction(L, index)) {
        const char* registered = registeredFunctionName(lua_tocfunction(L, index));
        if (registered != nullptr) return registered;
    }
    lua_pushvalue(L, index);
    pushRef(L, internalsOf(L).helperNamesRef);
    lua_insert(L, -2);
    lua_rawget(L, -2);
    std::string name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 2);
    return name;
}

}  // namespace

std::string sourceName(lua_State* L, const lua_Debug& ar) {
    if (ar.source == nullptr || (ar.source[0] != '=' && ar.source[0] != '@')) return ar.short_src;
    const auto& names = internalsOf(L).chunkNames;
    if (!names.empty()) {
        auto found = names.find(ar.source + 1);
        if (found != names.end()) return found->second;
    }
    return ar.source + 1;
}

void nameFunction(lua_CFunction function, const char* name) {
    std::lock_guard lock(namesMutex);
    std::vector<const char*>& names = functionNames()[function];
    for (const char* known : names) {
        if (std::strcmp(known, name) == 0) return;
    }
    names.push_back(name);
}

const char* registeredFunctionName(lua_CFunction function) {
    std::lock_guard lock(namesMutex);
    auto found = functionNames().find(function);
    return found != functionNames().end() ? found->second.front() : nullptr;
}

bool isRegisteredName(lua_CFunction function, std::string_view name) {
    std::lock_guard lock(namesMutex);
    auto found = functionNames().find(function);
    if (found == functionNames().end()) return false;
    for (const char* known : found->second) {
        if (name == known) return true;
    }
    return false;
}

void registerFunctions(lua_State* L, int table, const luaL_Reg* functions) {
    for (const luaL_Reg* entry = functions; entry->name != nullptr; ++entry) {
        nameFunction(entry->func, entry->name);
        lua_pushcfunction(L, entry->func);
        lua_setfield(L, table, entry->name);
    }
}

void raiseRaw(lua_State* L, std::string_view message) {
    lua_pushlstring(L, message.data(), message.size());
    lua_error(L);
    __builtin_unreachable();
}

void raiseError(lua_State* L, std::string_view message) {
    std::string text = scriptPosition(L);
    text.append(message);
    lua_pushlstring(L, text.data(), text.size());
    text = std::string();
    lua_error(L);
    __builtin_unreachable();
}

void raiseArgumentError(lua_State* L, int arg, std::string_view detail) {
    std::string name = calledName(L);
    std::string text = "invalid argument #" + std::to_string(arg);
    if (name != "?") text += " to '" + name + "'";
    text += " (";
    text.append(detail);
    text += ")";
    raiseError(L, text);
}

void raiseTypeError(lua_State* L, int arg, std::string_view expected) {
    std::string name = calledName(L);
    std::string text;
    if (lua_type(L, arg) == LUA_TNONE) {
        text = "missing argument #" + std::to_string(arg);
        if (name != "?") text += " to '" + name + "'";
        text += " (";
        text.append(expected);
        text += " expected)";
    } else {
        text = "invalid argument #" + std::to_string(arg);
        if (name != "?") text += " to '" + name + "'";
        text += " (";
        text.append(expected);
        text += " expected, got " + typeName(L, arg) + ")";
    }
    raiseError(L, text);
}

double checkNumber(lua_State* L, int arg) {
    checkNumberText(L, arg);
    if (!lua_isnumber(L, arg)) raiseTypeError(L, arg, "number");
    return lua_tonumber(L, arg);
}

double optNumber(lua_State* L, int arg, double fallback) {
    if (lua_isnoneornil(L, arg)) return fallback;
    return checkNumber(L, arg);
}

static int toInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value);
}

int checkInt(lua_State* L, int arg) { return toInt(checkNumber(L, arg)); }

int intOrMin(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int>(value);
}

int checkIntOrMin(lua_State* L, int arg) { return intOrMin(checkNumber(L, arg)); }

int optInt(lua_State* L, int arg, int fallback) {
    if (lua_isnoneornil(L, arg)) return fallback;
    return checkInt(L, arg);
}

std::string_view checkString(lua_State* L, int arg) {
    int type = lua_type(L, arg);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) raiseTypeError(L, arg, "string");
    if (type == LUA_TNUMBER) {
        // The number becomes its text in place, as tostring writes it (LuaJIT's own conversion keeps
        // 14 digits).
        if (arg < 0 && arg > LUA_REGISTRYINDEX) arg = lua_gettop(L) + arg + 1;
        luaL_checkstack(L, 1, "too many arguments");
        pushNumberText(L, lua_tonumber(L, arg));
        lua_replace(L, arg);
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, arg, &length);
    return {text, length};
}

std::string_view optString(lua_State* L, int arg, std::string_view fallback) {
    if (lua_isnoneornil(L, arg)) return fallback;
    return checkString(L, arg);
}

void checkTable(lua_State* L, int arg) {
    if (lua_type(L, arg) != LUA_TTABLE) raiseTypeError(L, arg, "table");
}

// Luau words an absent value that any type would do without naming the function.
void checkAny(lua_State* L, int arg) {
    if (lua_type(L, arg) == LUA_TNONE) raiseError(L, "missing argument #" + std::to_string(arg));
}

std::string typeName(lua_State* L, int index) {
    int type = lua_type(L, index);
    if (type == LUA_TUSERDATA && lua_getmetatable(L, index)) {
        lua_getfield(L, -1, "__type");
        if (lua_type(L, -1) == LUA_TSTRING) {
            std::string name = lua_tostring(L, -1);
            lua_pop(L, 2);
            return name;
        }
        lua_pop(L, 2);
    }
    if (type == kCdataType) {
        const char* name = valueTypeName(L, valueTypeTag(L, index));
        return name != nullptr ? name : "userdata";
    }
    if (type == LUA_TLIGHTUSERDATA) return "userdata";
    if (type == LUA_TNONE) return "no value";
    return lua_typename(L, type);
}

std::string calledName(lua_State* L) {
    // The library function called: the running C function, or the Lua-written helper that reached it
    // (the outermost helper frame below it). Known by its own name, as Luau names a C function, whatever
    // the caller called it; by the caller's name for it only where it has none.
    // An alias it was installed under (a method's other spelling) names it where the call used it.
    lua_Debug ar;
    std::string name = "?";
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "nf", &ar)) break;
        lua_Debug caller;
        bool hasCaller = lua_getstack(L, level + 1, &caller) && lua_getinfo(L, "S", &caller);
        const char* called = hasCaller && caller.what[0] != 'C' ? ar.name : nullptr;
        std::string own = ownName(L, -1);
        // One named "" (an iterator a library function hands out) has no name, as Luau's.
        const bool unnamed =
            own.empty() && lua_iscfunction(L, -1) && registeredFunctionName(lua_tocfunction(L, -1)) != nullptr;
        if (called != nullptr && lua_iscfunction(L, -1) && isRegisteredName(lua_tocfunction(L, -1), called)) {
            own = called;
        }
        lua_pop(L, 1);
        if (!own.empty()) {
            name = std::move(own);
        } else if (unnamed) {
            name = "?";
        } else if (called != nullptr) {
            name = called;
        } else if (level == 0 || !hasCaller || caller.what[0] == 'C') {
            name = "?";
        }
        if (!hasCaller || caller.what[0] == 'C' || !isHelperSource(caller)) break;
    }
    return name;
}

namespace {

std::string positionAbove(lua_State* L, int level) {
    lua_Debug ar;
    for (int current = level; lua_getstack(L, current, &ar); ++current) {
        if (!lua_getinfo(L, "Sl", &ar)) break;
        // LuaJIT's own functions written in Lua are defined at no line.
        if (ar.what[0] == 'C' || ar.linedefined < 0 || isHelperSource(ar)) continue;
        if (ar.currentline <= 0) return "";
        return sourceName(L, ar) + ":" + std::to_string(ar.currentline) + ": ";
    }
    return "";
}

}  // namespace

std::string scriptPosition(lua_State* L) {
    // Mostly a script called the running function, or a protected call did with no script between;
    // elsewhere the stack's levels tell.
    constexpr int kNearFrames = 8;
    const VmInternals& internals = internalsOf(L);
    lua_Debug ar;
    for (int frame = 1; frame <= kNearFrames && lua_getstack(L, frame, &ar) && lua_getinfo(L, "Sl", &ar); ++frame) {
        if (ar.what[0] != 'C' && ar.linedefined >= 0 && !isHelperSource(ar)) {
            if (frame > 1) break;
            return ar.currentline > 0 ? sourceName(L, ar) + ":" + std::to_string(ar.currentline) + ": " : "";
        }
        if (ar.what[0] != 'C' || !lua_getinfo(L, "f", &ar)) continue;
        const void* function = lua_topointer(L, -1);
        lua_pop(L, 1);
        if (function == internals.pcallFunction || function == internals.xpcallFunction) return "";
    }
    return raisingPosition(L);
}

std::string innermostScriptPosition(lua_State* L, int level) { return positionAbove(L, level); }

}  // namespace brivel::vm
