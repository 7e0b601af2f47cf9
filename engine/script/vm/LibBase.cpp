// Base library: what LuaJIT's base library lacks or does differently from Luau.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/NumberText.h"
#include "script/vm/ValueTypes.h"
#include "script/vm/Vector.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

int userdataToString(lua_State* L) {
    if (luaL_callmeta(L, 1, "__tostring")) {
        if (lua_type(L, -1) == LUA_TNUMBER) {
            pushNumberText(L, lua_tonumber(L, -1));
        } else if (lua_type(L, -1) != LUA_TSTRING) {
            raiseError(L, "'__tostring' must return a string");
        }
        return 1;
    }
    char address[32];
    std::snprintf(address, sizeof address, ": 0x%016" PRIxPTR, reinterpret_cast<uintptr_t>(lua_topointer(L, 1)));
    std::string text = typeName(L, 1) + address;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Numbers read as Luau writes them; a __tostring must give a string, or a number, which reads as
// its text, and is called from C, so it cannot yield. LuaJIT's own functions read as the others do
// ("function: 0x...", not "function: builtin#n").
const char* const kToStringHelper = R"(
local tostring, type, userdataToString, select, missing, numbertext, rawmeta, rawget, fail, boundary, sub, functionText = ...
return function(...)
  local v = ...
  local kind = type(v)
  if kind == "string" then return v end
  if kind == "number" then return numbertext(v) end
  if kind == "userdata" then return userdataToString(v) end
  if kind == "nil" and select("#", ...) == 0 then return (missing(...)) end
  if kind == "table" then
    local mt = rawmeta(v)
    if mt ~= nil and rawget(mt, "__tostring") ~= nil then
      local text = boundary(tostring, v)
      local kind = type(text)
      if kind == "string" then return text end
      if kind == "number" then return numbertext(text) end
      return (fail("'__tostring' must return a string"))
    end
  elseif kind == "function" then
    local text = tostring(v)
    if sub(text, 11, 18) == "builtin#" then return functionText(v) end
    return text
  end
  return tostring(v)
end
)";

int functionText(lua_State* L) {
    lua_pushfstring(L, "function: %p", lua_topointer(L, 1));
    return 1;
}

int missingValue(lua_State* L) {
    checkAny(L, 1);
    return 0;
}

int basePrint(lua_State* L) {
    int count = lua_gettop(L);
    // Each value is looked at, each text copied into the line, and the line written out; a value
    // that is not text is a call of tostring.
    chargeValues(L, count, kStepWork);
    WorkMeter meter(L);
    std::string line;
    lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).tostringRef);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) line += '\t';
        size_t length = 0;
        const char* text = nullptr;
        if (lua_type(L, i) == LUA_TSTRING) {
            text = lua_tolstring(L, i, &length);
            meter.add(2 * length);
            checkRoom(L, line.size(), length);
            line.append(text, length);
            continue;
        }
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        text = lua_tolstring(L, -1, &length);
        if (text == nullptr) raiseError(L, "'tostring' must return a string to 'print'");
        meter.add(kCallWork + 2 * length);
        checkRoom(L, line.size(), length);
        line.append(text, length);
        lua_pop(L, 1);
    }
    internalsOf(L).printSink(line);
    return 0;
}

int baseTypeof(lua_State* L) {
    checkAny(L, 1);
    std::string name = typeName(L, 1);
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int baseRawlen(lua_State* L) {
    int type = lua_type(L, 1);
    if (type != LUA_TTABLE && type != LUA_TSTRING) raiseTypeError(L, 1, "table or string");
    lua_pushnumber(L, static_cast<double>(lua_objlen(L, 1)));
    return 1;
}

const char* const kNoFinalizers = "__gc metamethods are not supported";

bool isFinalizerKey(lua_State* L, int index) {
    size_t length = 0;
    const char* key = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
    return key != nullptr && length == 4 && std::memcmp(key, "__gc", 4) == 0;
}

// __newindex of a newproxy metatable: scripts may not set finalizers, which LuaJIT would run at
// any later collection, in whatever thread triggered it.
int guardProxyMetatable(lua_State* L) {
    if (isFinalizerKey(L, 2)) raiseError(L, kNoFinalizers);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

int baseNewproxy(lua_State* L) {
    int type = lua_type(L, 1);
    if (type != LUA_TNONE && type != LUA_TNIL && type != LUA_TBOOLEAN) raiseTypeError(L, 1, "boolean");
    bool withMetatable = lua_toboolean(L, 1);
    lua_newuserdata(L, 0);
    if (withMetatable) {
        lua_newtable(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).proxyMetatableGuardRef);
        lua_setmetatable(L, -2);
        lua_setmetatable(L, -2);
    }
    return 1;
}

int baseGcinfo(lua_State* L) {
    lua_pushnumber(L, lua_gc(L, LUA_GCCOUNT, 0));
    return 1;
}

int baseCollectgarbage(lua_State* L) {
    std::string_view option = optString(L, 1, "collect");
    if (option == "collect") {
        // A full collection goes through the whole heap, which is never small.
        lua_gc(L, LUA_GCCOLLECT, 0);
        budgetTick(L);
        return 0;
    }
    if (option != "count") raiseError(L, "collectgarbage must be called with 'count' or 'collect'");
    double kilobytes = lua_gc(L, LUA_GCCOUNT, 0) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0;
    lua_pushnumber(L, kilobytes);
    return 1;
}

// Leaves the function that getfenv/setfenv address on the stack, or returns false for level 0.
bool pushTargetFunction(lua_State* L, bool forSet) {
    if (lua_type(L, 1) == LUA_TFUNCTION) {
        lua_pushvalue(L, 1);
        return true;
    }
    int level = forSet ? checkInt(L, 1) : optInt(L, 1, 1);
    if (level < 0) raiseArgumentError(L, 1, "level must be non-negative");
    if (level == 0) return false;
    StackLevel found;
    if (!pushStackLevel(L, L, level, found)) raiseArgumentError(L, 1, "invalid level");
    return true;
}

// Library functions run in the shared environment; scripts see their own thread's instead.
// The shared globals themselves are only ever handed out as their read-only proxy.
int baseGetfenv(lua_State* L) {
    if (!pushTargetFunction(L, false) || isLibraryFunction(L, -1)) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    } else {
        lua_getfenv(L, -1);
    }
    const VmInternals& internals = internalsOf(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, internals.globalsRef);
    bool shared = lua_rawequal(L, -1, -2);
    lua_pop(L, 1);
    if (shared) {
        lua_pop(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, internals.globalsProxyRef);
    }
    return 1;
}

int baseSetfenv(lua_State* L) {
    checkTable(L, 2);
    if (!pushTargetFunction(L, true)) {
        lua_pushvalue(L, 2);
        lua_replace(L, LUA_GLOBALSINDEX);
        return 0;
    }
    if (isLibraryFunction(L, -1)) raiseError(L, "'setfenv' cannot change environment of given object");
    lua_pushvalue(L, 2);
    lua_setfenv(L, -2);
    return 1;
}

bool frozenLookup(lua_State* L, int index) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).frozenRef);
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// Frozen tables answer the metatable they had before freezing.
int baseGetmetatable(lua_State* L) {
    checkAny(L, 1);
    if (lua_type(L, 1) == LUA_TSTRING) {
        pushRef(L, internalsOf(L).stringMetatableRef);
        return 1;
    }
    if (lua_type(L, 1) == LUA_TTABLE && frozenLookup(L, 1)) {
        if (!lua_istable(L, -1)) lua_pushnil(L);
        return 1;
    }
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    lua_getfield(L, -1, "__metatable");
    if (lua_isnil(L, -1)) lua_pop(L, 1);
    return 1;
}

int baseSetmetatable(lua_State* L) {
    checkTable(L, 1);
    int type = lua_type(L, 2);
    if (type != LUA_TNIL && type != LUA_TTABLE) raiseTypeError(L, 2, "nil or table");
    if (isFrozenTable(L, 1)) raiseReadonly(L);
    if (lua_getmetatable(L, 1)) {
        lua_getfield(L, -1, "__metatable");
        if (!lua_isnil(L, -1)) raiseError(L, "cannot change a protected metatable");
        lua_pop(L, 2);
    }
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

int baseRawset(lua_State* L) {
    checkTable(L, 1);
    checkAny(L, 2);
    checkAny(L, 3);
    if (isFrozenTable(L, 1)) raiseReadonly(L);
    if (isFinalizerKey(L, 2) && lua_getmetatable(L, 1)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).proxyMetatableGuardRef);
        if (lua_rawequal(L, -1, -2)) raiseError(L, kNoFinalizers);
        lua_pop(L, 2);
    }
    if (lua_isnil(L, 2)) raiseError(L, "table index is nil");
    if (lua_type(L, 2) == LUA_TNUMBER && lua_tonumber(L, 2) != lua_tonumber(L, 2)) raiseError(L, "table index is NaN");
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

// typeof of values other than userdata is their type, found without leaving a compiled trace.
const char* const kTypeofHelper = R"(
local type, select, slow, record = ...
return function(...)
  local kind = type((...))
  if kind == "cdata" then
    local r = record((...))
    if r ~= nil then return r.name end
  elseif kind ~= "userdata" and select("#", ...) > 0 then
    return kind
  end
  return slow(...)
end
)";

// type: a value type is "userdata" as scripts know it, the vector "vector", a buffer (known by its
// entry in the buffer sizes) "buffer".
const char* const kTypeHelper = R"(
local type, select, missing, record, buffers = ...
return function(...)
  local kind = type((...))
  if kind == "cdata" then
    local r = record((...))
    if r ~= nil and r.tag == 18 then return "vector" end
    return "userdata"
  end
  if kind == "userdata" and buffers[(...)] ~= nil then return "buffer" end
  if kind == "nil" and select("#", ...) == 0 then return (missing(...)) end
  return kind
end
)";

const char* const kPairsHelper = R"(
local next, type, proxies, typeError = ...
return function(...)
  local t = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  local library = proxies[t]
  if library ~= nil then
    return function(_, key) return next(library, key) end, t, nil
  end
  return next, t, nil
end
)";

// getmetatable of a value type: a vector's metatable as a read-only table; the others are locked.
int valueTypeMetatable(lua_State* L) {
    const VmInternals& internals = internalsOf(L);
    if (valueTypeTag(L, 1) == kVectorTag && internals.vectorMetatableRef != LUA_NOREF) {
        pushRef(L, internals.vectorMetatableRef);
    } else {
        lua_pushliteral(L, "The metatable is locked");
    }
    return 1;
}

// setmetatable, getmetatable and rawset on their common paths: LuaJIT's own functions, which compiled
// traces keep; frozen tables, read-only proxies and the rest go to the C functions. LuaJIT's
// setmetatable refuses a protected metatable in the same words. Frozen tables and proxies always
// have a metatable, so only tables with one are looked up in the frozen set.
const char* const kMetatableHelpers = R"(
local setmt, getmt, rawset, type, select, frozen, slow, valueTypeMetatable = ...
local fast = {}
fast.setmetatable = function(...)
  local t, mt = ...
  if type(t) == "table" then
    local kind = type(mt)
    if (kind == "table" or kind == "nil") and select("#", ...) >= 2 and (getmt(t) == nil or frozen[t] == nil) then
      return setmt(t, mt)
    end
  end
  return slow.setmetatable(...)
end
fast.getmetatable = function(...)
  local v = ...
  local kind = type(v)
  if kind == "cdata" then return valueTypeMetatable(v) end
  if kind ~= "string" and select("#", ...) > 0 then
    local mt = getmt(v)
    if mt == nil or kind ~= "table" or frozen[v] == nil then return mt end
  end
  return slow.getmetatable(...)
end
fast.rawset = function(...)
  local t, k = ...
  if type(t) == "table" and k ~= nil and k == k and k ~= "__gc" and select("#", ...) >= 3
    and (getmt(t) == nil or frozen[t] == nil) then
    return rawset(t, k, (select(3, ...)))
  end
  return slow.rawset(...)
end
return fast
)";

// assert(v, message): the message must be text, as Luau words it, and is raised with the position of
// the call (none when a C function such as pcall called it); the true case stays in traces. Luau
// formats the message as C text into a buffer of 512 bytes: it ends at a zero byte and keeps at
// most 511 bytes, so a message that failed assertions pass up a deep stack stays short; the message
// is read through for its zero byte.
const char* const kAssertHelper = R"(
local select, type, missing, raiseAt, numbertext, typeError, find, sub, large = ...
return function(...)
  if (...) then return ... end
  local count = select("#", ...)
  if count == 0 then return (missing(...)) end
  local message = select(2, ...)
  if message == nil then message = "assertion failed!"
  elseif type(message) == "number" then message = numbertext(message)
  elseif type(message) ~= "string" then return (typeError(2, "string", ...)) end
  large(#message)
  local zero = find(message, "\0", 1, true)
  if zero ~= nil then message = sub(message, 1, zero - 1) end
  if #message > 511 then message = sub(message, 1, 511) end
  raiseAt(1, message)
end
)";

// error: the position of a text message is that of the level as the stack counts levels
// (callerPosition), and the message is raised from a frame of its own under error's, so that an
// xpcall handler sees error one level up; a number message with a position becomes text as Luau
// writes numbers (LuaJIT would write it with 14 digits), and at level 0 it is raised as the number it
// is. Helpers that name the frame below their own (the lowering runtime's, coroutine.wrap's) count
// LuaJIT's frames instead.
const char* const kErrorHelpers = R"(
local error, type, tonumber, numbertext, raiseAt, raiseHidden = ...
local function scriptError(...)
  local message, level = ...
  local kind = type(message)
  if kind == "string" or kind == "number" then
    local at = level == nil and 1 or tonumber(level)
    if at ~= nil and at >= 1 then
      if kind == "number" then message = numbertext(message) end
      raiseAt(at, message)
    end
  end
  return error(...)
end
local function helperError(message, level)
  return raiseHidden(message, level)
end
return scriptError, helperError
)";

// raiseHidden(message, level): what LuaJIT's error does, with the position of LuaJIT's frame `level`
// and from a frame of its own that no level shows, so that the error of the lowering's runtime is
// raised in the script's frame, as the VM's own errors are.
int raiseHidden(lua_State* L) {
    const int level = static_cast<int>(lua_tointeger(L, 2));
    lua_settop(L, 1);
    lua_Debug ar;
    if (lua_type(L, 1) == LUA_TSTRING && level > 0 && lua_getstack(L, level, &ar) && lua_getinfo(L, "Sl", &ar) &&
        ar.currentline > 0) {
        std::string position = sourceName(L, ar) + ":" + std::to_string(ar.currentline) + ": ";
        lua_pushlstring(L, position.data(), position.size());
        position = std::string();
        lua_insert(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// Pushes the text at `message` after the position of `level`, counted from the function that called
// the running one.
void pushAtLevel(lua_State* L, int level, int message) {
    size_t length = 0;
    const char* text = lua_tolstring(L, message, &length);
    std::string positioned = callerPosition(L, level);
    if (text != nullptr) positioned.append(text, length);
    lua_pushlstring(L, positioned.data(), positioned.size());
}

// raiseAt(level, message): raises the message after the position of `level`. Nothing here has a
// destructor left to run as the error unwinds, which would cost the unwinder a stop in this frame.
int raiseAtLevel(lua_State* L) {
    pushAtLevel(L, checkInt(L, 1), 2);
    return lua_error(L);
}

// xpcall, which like pcall below tail-calls LuaJIT's own: its fast functions add no frame of their
// own and nest as deep as the script's stack allows.
// xpcall's handler runs once. LuaJIT calls it again for an error it raises after a protected call
// inside it has caught another, which can repeat until the C stack runs out; the second entry ends
// the call with "error in error handling", as Luau's does. While a handler runs, LuaJIT refuses to
// call any other handler (an xpcall inside it would fail with "error in error handling"); a caught
// error lifts that, so the handler starts with one. xpcall and the handler are tail-called, so the
// call and the handler see the stack they would see without this wrapper.
const char* const kXpcallHelper = R"(
local xpcall, type, select, pcall, error = ...
return function(...)
  local f, handler = ...
  if type(handler) ~= "function" then return xpcall(...) end
  local entered = false
  local function once(message)
    if entered then return "error in error handling" end
    entered = true
    pcall(error)
    return handler(message)
  end
  return xpcall(f, once, select(3, ...))
end
)";

// pcall: LuaJIT's own, tail-called from a Lua function, so that the call sees the stack it would see
// without it. LuaJIT's pcall moves its arguments up the stack without checking the room there, so
// pcall given to pcall given to pcall ... wrote past the stack's end; the function's own entry
// checks the room at every level.
const char* const kPcallHelper = R"(
local pcall = ...
return function(...) return pcall(...) end
)";

// tonumber: no binary literals ("0b101" is nil); base 10 is no base, other bases go to C. A text is
// read through, which is charged past its first few bytes. A text LuaJIT reads as a number has a
// binary prefix only after its spaces and sign: a short one is searched for "0b" (searches traces
// keep, and that take time proportional to the text times the needle), a longer one looked at there.
const char* const kToNumberHelper = R"(
local tonumber, type, find, select, missing, slow, large, callWork = ...
return function(...)
  local v, base = ...
  if base == nil or base == 10 then
    if select("#", ...) == 0 then return (missing(...)) end
    local n = tonumber(v)
    if type(v) == "string" then
      local length = #v
      if length > callWork then large(length) end
      if n ~= nil then
        if length <= 16 then
          if find(v, "0b", 1, true) or find(v, "0B", 1, true) then return slow(v) end
        elseif find(v, "^%s*[%+%-]?0[bB]") then
          return slow(v)
        end
      end
    end
    return n
  end
  return slow(...)
end
)";

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

int baseTonumberSlow(lua_State* L) {
    // A text is read through, and looked at for a zero byte.
    if (lua_type(L, 1) == LUA_TSTRING) chargeWork(L, 2 * lua_objlen(L, 1) * kByteWork);
    int base = lua_isnoneornil(L, 2) ? 10 : checkInt(L, 2);
    if (base == 10) {
        checkAny(L, 1);
        if (!lua_isnumber(L, 1)) {
            lua_pushnil(L);
            return 1;
        }
        if (lua_type(L, 1) == LUA_TNUMBER) {
            lua_settop(L, 1);
            return 1;
        }
        // Text LuaJIT reads as a binary literal is no number.
        std::string_view text = checkString(L, 1);
        size_t at = 0;
        while (at < text.size() && isSpace(text[at])) ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        bool binary = text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'b' || text[at + 1] == 'B');
        if (binary) {
            lua_pushnil(L);
        } else {
            lua_pushnumber(L, lua_tonumber(L, 1));
        }
        return 1;
    }
    std::string_view text = checkString(L, 1);
    if (base < 2 || base > 36) raiseArgumentError(L, 2, "base out of range");
    // Read as C's strtoull reads it, as Luau does: the text ends at a zero byte, a minus sign
    // negates modulo 2^64 ("-ff" is 2^64 - 255) and a value past 64 bits saturates.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    size_t at = 0;
    while (at < text.size() && isSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    if (base == 16 && text.size() > at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        digitValue(text[at + 2]) < 16) {
        at += 2;
    }
    size_t first = at;
    uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size() && digitValue(text[at]) < base; ++at) {
        overflow = overflow || __builtin_mul_overflow(value, static_cast<uint64_t>(base), &value) ||
                   __builtin_add_overflow(value, static_cast<uint64_t>(digitValue(text[at])), &value);
    }
    bool any = at > first;
    while (at < text.size() && isSpace(text[at])) ++at;
    if (!any || at != text.size()) {
        lua_pushnil(L);
    } else {
        if (overflow) value = UINT64_MAX;
        else if (negative) value = 0 - value;
        lua_pushnumber(L, static_cast<double>(value));
    }
    return 1;
}

}  // namespace

// helperTypeError(n, expected, ...): the type error of a Lua-written helper whose arguments follow.
int helperTypeError(lua_State* L) {
    int arg = static_cast<int>(lua_tonumber(L, 1));
    std::string expected = lua_tostring(L, 2);
    lua_remove(L, 1);
    lua_remove(L, 1);
    raiseTypeError(L, arg, expected);
}

int helperArgumentError(lua_State* L) {
    int arg = static_cast<int>(lua_tonumber(L, 1));
    std::string detail = lua_tostring(L, 2);
    raiseArgumentError(L, arg, detail);
}

void openBaseLibrary(lua_State* L) {
    VmInternals& internals = internalsOf(L);
    lua_newtable(L);
    lua_pushcfunction(L, guardProxyMetatable);
    lua_setfield(L, -2, "__newindex");
    lua_pushliteral(L, "The metatable is locked");
    lua_setfield(L, -2, "__metatable");
    internals.proxyMetatableGuardRef = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_getglobal(L, "tostring");
    lua_getglobal(L, "type");
    lua_pushcfunction(L, userdataToString);
    lua_getglobal(L, "select");
    lua_pushcfunction(L, missingValue);
    pushRef(L, internals.numberTextRef);
    lua_pushcfunction(L, rawMetatable);
    lua_getglobal(L, "rawget");
    pushRef(L, internals.helperFailRef);
    lua_pushcfunction(L, callAcrossBoundary);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "sub");
    lua_remove(L, -2);
    lua_pushcfunction(L, functionText);
    runHelperChunk(L, kToStringHelper, 12, 1);
    lua_pushvalue(L, -1);
    internals.tostringRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setglobal(L, "tostring");

    const luaL_Reg functions[] = {{"print", basePrint},
                                  {"typeof", baseTypeof},
                                  {"rawlen", baseRawlen},
                                  {"newproxy", baseNewproxy},
                                  {"gcinfo", baseGcinfo},
                                  {"collectgarbage", baseCollectgarbage},
                                  {"getfenv", baseGetfenv},
                                  {"setfenv", baseSetfenv},
                                  {"getmetatable", baseGetmetatable},
                                  {"setmetatable", baseSetmetatable},
                                  {"rawset", baseRawset},
                                  {nullptr, nullptr}};
    registerFunctions(L, LUA_GLOBALSINDEX, functions);
    // print turns its values into text with tostring, as part of its own call.
    lua_getglobal(L, "print");
    lua_getglobal(L, "tostring");
    setInternalCallee(L, -2, -1);
    lua_pop(L, 2);

    pushBuiltin(L, "setmetatable");
    pushBuiltin(L, "getmetatable");
    pushBuiltin(L, "rawset");
    lua_getglobal(L, "type");
    lua_getglobal(L, "select");
    pushRef(L, internals.frozenRef);
    lua_newtable(L);
    for (const char* name : {"setmetatable", "getmetatable", "rawset"}) {
        lua_getglobal(L, name);
        lua_setfield(L, -2, name);
    }
    lua_pushcfunction(L, valueTypeMetatable);
    runHelperChunk(L, kMetatableHelpers, 8, 1);
    // The C versions, which the fast paths tail-call, stand for them.
    replaceWithHelpers(L, LUA_GLOBALSINDEX, lua_gettop(L), {"setmetatable", "getmetatable", "rawset"});
    lua_pop(L, 1);

    lua_getglobal(L, "type");
    lua_getglobal(L, "select");
    lua_getglobal(L, "typeof");
    pushRef(L, internals.valueKitRef);
    lua_getfield(L, -1, "record");
    lua_remove(L, -2);
    runHelperChunk(L, kTypeofHelper, 4, 1);
    lua_setglobal(L, "typeof");

    lua_getglobal(L, "next");
    lua_getglobal(L, "type");
    lua_rawgeti(L, LUA_REGISTRYINDEX, internals.proxiesRef);
    lua_pushcfunction(L, helperTypeError);
    runHelperChunk(L, kPairsHelper, 4, 1);
    lua_setglobal(L, "pairs");

    lua_getglobal(L, "select");
    lua_getglobal(L, "type");
    lua_pushcfunction(L, missingValue);
    lua_pushcfunction(L, raiseAtLevel);
    pushRef(L, internals.numberTextRef);
    lua_pushcfunction(L, helperTypeError);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "find");
    lua_getfield(L, -2, "sub");
    lua_remove(L, -3);
    pushRef(L, internals.largeWorkRef);
    runHelperChunk(L, kAssertHelper, 9, 1);
    lua_setglobal(L, "assert");

    lua_getglobal(L, "xpcall");
    lua_getglobal(L, "type");
    lua_getglobal(L, "select");
    lua_getglobal(L, "pcall");
    lua_getglobal(L, "error");
    runHelperChunk(L, kXpcallHelper, 5, 1);
    lua_setglobal(L, "xpcall");
    // LuaJIT's own pcall, which stack frames show, is named for debug.info as the Lua-written library
    // functions are.
    pushRef(L, internals.helperNamesRef);
    lua_getglobal(L, "pcall");
    lua_pushliteral(L, "pcall");
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_getglobal(L, "pcall");
    runHelperChunk(L, kPcallHelper, 1, 1);
    lua_setglobal(L, "pcall");
    // The wrappers tail-call LuaJIT's own functions, whose frames stand for them.
    for (const char* name : {"pcall", "xpcall"}) {
        pushBuiltin(L, name);
        lua_getglobal(L, name);
        setStackFace(L, -2, -1);
        lua_pop(L, 2);
    }

    lua_getglobal(L, "error");
    lua_getglobal(L, "type");
    lua_getglobal(L, "tonumber");
    pushRef(L, internals.numberTextRef);
    lua_pushcfunction(L, raiseAtLevel);
    lua_pushcfunction(L, raiseHidden);
    runHelperChunk(L, kErrorHelpers, 6, 2);
    internals.helperErrorRef = luaL_ref(L, LUA_REGISTRYINDEX);
    pushBuiltin(L, "error");
    setStackFace(L, -1, -2);
    lua_pop(L, 1);
    lua_setglobal(L, "error");

    nameFunction(baseTonumberSlow, "tonumber");
    lua_getglobal(L, "tonumber");
    lua_getglobal(L, "type");
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "find");
    lua_remove(L, -2);
    lua_getglobal(L, "select");
    lua_pushcfunction(L, missingValue);
    lua_pushcfunction(L, baseTonumberSlow);
    pushRef(L, internals.largeWorkRef);
    lua_pushnumber(L, static_cast<double>(kCallWork));
    runHelperChunk(L, kToNumberHelper, 8, 1);
    lua_setglobal(L, "tonumber");
}

void pushTypeFunction(lua_State* L) {
    lua_getglobal(L, "type");
    lua_getglobal(L, "select");
    lua_pushcfunction(L, missingValue);
    pushRef(L, internalsOf(L).valueKitRef);
    lua_getfield(L, -1, "record");
    lua_remove(L, -2);
    pushRef(L, internalsOf(L).sizesRef);
    runHelperChunk(L, kTypeHelper, 5, 1);
}

}  // namespace brivel::vm
