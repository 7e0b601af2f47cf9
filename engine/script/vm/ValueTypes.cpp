#include "script/vm/ValueTypes.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "script/vm/Errors.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

// The kit. A type's record is found from a value by its C type's number, which compiled traces
// fold to a constant once they have checked the value's type.
const char* const kKit = R"(
local ffi, setType, typeError, fail, typename, numbertext, names, lib, checkIds = ...
local type, tonumber, rawequal, next = lib.type, lib.tonumber, lib.rawequal, lib.next
local typeof, metatype = ffi.typeof, ffi.metatype
local byId = {}
local kit = {ffi = ffi, typeError = typeError, fail = fail, typename = typename, numbertext = numbertext, lib = lib}

function kit.arithmeticError(...)
  local event, a, b = ...
  if event == "unm" then return (fail("attempt to perform arithmetic (unm) on " .. typename(a))) end
  return (fail("attempt to perform arithmetic (" .. event .. ") on " .. typename(a) .. " and " .. typename(b)))
end
local arithmeticError = kit.arithmeticError

-- The method-call check of a type with methods: a name that is not one raises the member error.
function kit.methodCheck(...)
  local methods, owner = ...
  return function(...)
  local v, k = ...
    if methods[k] == nil then return (fail(k .. " is not a valid member of " .. owner)) end
  end
end

-- A key as member errors show it: a string as it is, a number as its text, else its type.
function kit.keytext(...)
  local k = ...
  local kind = type(k)
  if kind == "string" then return k end
  if kind == "number" then return k .. "" end
  return typename(k)
end
local keytext = kit.keytext

local function compareError(...)
  local a, b = ...
  local ta, tb = typename(a), typename(b)
  if ta == tb then return (fail("attempt to compare two " .. ta .. " values")) end
  return (fail("attempt to compare " .. ta .. " with " .. tb))
end

-- What a type leaves out behaves as the language's operators do on a value without them.
local defaults = {
  __add = function(...)
  local a, b = ... return arithmeticError("add", a, b) end,
  __sub = function(...)
  local a, b = ... return arithmeticError("sub", a, b) end,
  __mul = function(...)
  local a, b = ... return arithmeticError("mul", a, b) end,
  __div = function(...)
  local a, b = ... return arithmeticError("div", a, b) end,
  __mod = function(...)
  local a, b = ... return arithmeticError("mod", a, b) end,
  __pow = function(...)
  local a, b = ... return arithmeticError("pow", a, b) end,
  __idiv = function(...)
  local a, b = ... return arithmeticError("idiv", a, b) end,
  __unm = function(...)
  local a = ... return arithmeticError("unm", a) end,
  __eq = function(...)
  local a, b = ... return rawequal(a, b) end,
  __lt = compareError,
  __le = compareError,
  __len = function(...)
  local a = ... return (fail("attempt to get length of a " .. typename(a) .. " value")) end,
  __concat = function(...)
  local a, b = ...
    local kind = type(a)
    if kind == "string" or kind == "number" then a = b end
    return (fail("attempt to concatenate a " .. typename(a) .. " value"))
  end,
  __call = function(...)
  local a = ... return (fail("attempt to call a " .. typename(a) .. " value")) end,
}

-- Declares a type. Its record's `events` are the metamethods the lowered code's helpers look up
-- (floor division); `namecall(v, name)` checks a method call before it is made.
function kit.define(...)
  local tag, name, fields, mt = ...
  for event, f in next, defaults do
    if mt[event] == nil then mt[event] = f end
  end
  if mt.__index == nil then
    mt.__index = function(...)
  local v, k = ... return (fail(keytext(k) .. " is not a valid member of " .. name)) end
  end
  if mt.__newindex == nil then
    mt.__newindex = function(...)
  local v, k = ... return (fail("attempt to index " .. name .. " with '" .. keytext(k) .. "'")) end
  end
  local ctype = metatype(typeof("struct { " .. fields .. " }"), mt)
  local record = {tag = tag, name = name, ctype = ctype, metatable = mt, events = {__idiv = mt.__idiv}}
  byId[tonumber(ctype)] = record
  setType(tag, name, ffi.sizeof(ctype), ctype, tonumber(ctype))
  return ctype, record
end
function kit.record(...)
  local v = ...
  if type(v) == "cdata" then return byId[tonumber(typeof(v))] end
  return nil
end
function kit.name(...)
  local f, name = ...
  names[f] = name
end
-- The C side reads a value's type from the value when it can: tried on values of two types.
local probe = typeof("struct { const double a; }")
checkIds(probe(), tonumber(probe), ffi.new("int32_t"), tonumber(typeof("int32_t")))
-- For the C side: the tag of a value (0 for none).
local function tagOf(...)
  local v = ...
  if type(v) ~= "cdata" then return 0 end
  local record = byId[tonumber(typeof(v))]
  if record == nil then return 0 end
  return record.tag
end
return kit, tagOf
)";

// The number of a value's C type, from the header the FFI keeps in front of every value's payload
// (a 16-bit number ending 6 bytes before it, in LuaJIT's 64-bit layout). openValueTypes checks that
// this reads right before it is relied on; the C side otherwise asks the kit's tagOf.
size_t ctypeIdOf(const void* payload) {
    uint16_t id = 0;
    std::memcpy(&id, static_cast<const unsigned char*>(payload) - 6, sizeof id);
    return id;
}

// setType(tag, name, size, ctype, id): what the C side knows of a type.
int setType(lua_State* L) {
    int tag = static_cast<int>(lua_tonumber(L, 1));
    if (tag < 1 || tag > kMaxValueTypeTag) luaL_error(L, "value type tag %d out of range", tag);
    VmInternals& internals = internalsOf(L);
    auto index = static_cast<size_t>(tag);
    if (internals.valueTypeNames.size() <= index) {
        internals.valueTypeNames.resize(index + 1);
        internals.valueTypeSizes.resize(index + 1);
    }
    internals.valueTypeNames[index] = lua_tostring(L, 2);
    internals.valueTypeSizes[index] = static_cast<size_t>(lua_tonumber(L, 3));
    if (internals.valueTypeCtypeRefs.size() <= index) internals.valueTypeCtypeRefs.resize(index + 1, LUA_NOREF);
    lua_pushvalue(L, 4);
    internals.valueTypeCtypeRefs[index] = luaL_ref(L, LUA_REGISTRYINDEX);
    auto id = static_cast<size_t>(lua_tonumber(L, 5));
    if (internals.valueTagByCtypeId.size() <= id) internals.valueTagByCtypeId.resize(id + 1, 0);
    internals.valueTagByCtypeId[id] = static_cast<uint8_t>(tag);
    return 0;
}

// checkIds(sample, id, ...): whether the header of each sample, a value of the C type number after
// it, reads as that number.
int checkIds(lua_State* L) {
    bool readable = lua_gettop(L) >= 2;
    for (int i = 1; i + 1 <= lua_gettop(L); i += 2) {
        readable = readable && lua_type(L, i) == kCdataType &&
                   ctypeIdOf(lua_topointer(L, i)) == static_cast<size_t>(lua_tonumber(L, i + 1));
    }
    internalsOf(L).ctypeIdReadable = readable;
    return 0;
}

int scriptTypeName(lua_State* L) {
    std::string name = typeName(L, 1);
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

}  // namespace

void openValueTypes(lua_State* L) {
    VmInternals& internals = internalsOf(L);
    pushRef(L, internals.ffiRef);
    lua_getfield(L, -1, "new");
    internals.ffiNewRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    pushRef(L, internals.ffiRef);
    lua_pushcfunction(L, setType);
    lua_pushcfunction(L, helperTypeError);
    pushRef(L, internals.helperFailRef);
    lua_pushcfunction(L, scriptTypeName);
    pushRef(L, internals.numberTextRef);
    pushRef(L, internals.helperNamesRef);
    // LuaJIT's own functions, taken before the sandbox wraps any of them.
    lua_newtable(L);
    for (const char* name : {"type", "tonumber", "rawequal", "rawget", "select", "next", "error", "tostring"}) {
        lua_getglobal(L, name);
        lua_setfield(L, -2, name);
    }
    lua_newtable(L);
    lua_getglobal(L, "math");
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
    lua_setfield(L, -2, "math");
    lua_pushcfunction(L, checkIds);
    runHelperChunk(L, kKit, 9, 2);
    internals.valueTagOfRef = luaL_ref(L, LUA_REGISTRYINDEX);
    internals.valueKitRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void runValueTypeChunk(lua_State* L, const char* source, int nargs, int nresults) {
    pushRef(L, internalsOf(L).valueKitRef);
    lua_insert(L, -(nargs + 1));
    runHelperChunk(L, source, nargs + 1, nresults);
}

int valueTypeTag(lua_State* L, int index) {
    if (lua_type(L, index) != kCdataType) return 0;
    const VmInternals& internals = internalsOf(L);
    if (internals.ctypeIdReadable) {
        size_t id = ctypeIdOf(lua_topointer(L, index));
        return id < internals.valueTagByCtypeId.size() ? internals.valueTagByCtypeId[id] : 0;
    }
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_checkstack(L, 2);
    pushRef(L, internalsOf(L).valueTagOfRef);
    lua_pushvalue(L, index);
    lua_call(L, 1, 1);
    int tag = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return tag;
}

const void* toValueType(lua_State* L, int index, int tag) {
    if (valueTypeTag(L, index) != tag) return nullptr;
    return lua_topointer(L, index);
}

const void* checkValueType(lua_State* L, int arg, int tag) {
    const void* payload = toValueType(L, arg, tag);
    if (payload != nullptr) return payload;
    const char* name = valueTypeName(L, tag);
    raiseTypeError(L, arg, name != nullptr ? name : "userdata");
}

void pushValueType(lua_State* L, int tag, const void* bytes, size_t size) {
    const VmInternals& internals = internalsOf(L);
    if (tag < 1 || static_cast<size_t>(tag) >= internals.valueTypeSizes.size() || internals.valueTypeSizes[static_cast<size_t>(tag)] != size) {
        luaL_error(L, "value type %d has no payload of %d bytes", tag, static_cast<int>(size));
    }
    // ffi.new(ctype) gives a zero-filled value; its payload is then written whole, which is much
    // cheaper than converting each field from a number.
    lua_checkstack(L, 2);
    pushRef(L, internals.ffiNewRef);
    pushRef(L, internals.valueTypeCtypeRefs[static_cast<size_t>(tag)]);
    lua_call(L, 1, 1);
    std::memcpy(const_cast<void*>(lua_topointer(L, -1)), bytes, size);
}

const char* valueTypeName(lua_State* L, int tag) {
    const VmInternals& internals = internalsOf(L);
    if (tag < 1 || static_cast<size_t>(tag) >= internals.valueTypeNames.size()) return nullptr;
    const std::string& name = internals.valueTypeNames[static_cast<size_t>(tag)];
    return name.empty() ? nullptr : name.c_str();
}

}  // namespace brivel::vm
