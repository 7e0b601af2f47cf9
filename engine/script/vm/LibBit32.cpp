// bit32: 32-bit operations on numbers, with unsigned results.

#include <cmath>
#include <cstdint>

#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

constexpr uint32_t kAllOnes = 0xffffffffu;

uint32_t checkUnsigned(lua_State* L, int arg) {
    double value = checkNumber(L, arg);
    if (!std::isfinite(value)) return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<uint32_t>(wrapped);
}

int pushUnsigned(lua_State* L, uint32_t value) {
    lua_pushnumber(L, static_cast<double>(value));
    return 1;
}

uint32_t shift(uint32_t value, int displacement) {
    if (displacement < 0) {
        return displacement <= -32 ? 0 : value >> -displacement;
    }
    return displacement >= 32 ? 0 : value << displacement;
}

// Each operand is converted.
uint32_t fold(lua_State* L, uint32_t start, uint32_t (*op)(uint32_t, uint32_t)) {
    int count = lua_gettop(L);
    chargeValues(L, count, kStepWork);
    uint32_t result = start;
    for (int i = 1; i <= count; ++i) result = op(result, checkUnsigned(L, i));
    return result;
}

int bitBand(lua_State* L) {
    return pushUnsigned(L, fold(L, kAllOnes, [](uint32_t a, uint32_t b) { return a & b; }));
}
int bitBor(lua_State* L) {
    return pushUnsigned(L, fold(L, 0, [](uint32_t a, uint32_t b) { return a | b; }));
}
int bitBxor(lua_State* L) {
    return pushUnsigned(L, fold(L, 0, [](uint32_t a, uint32_t b) { return a ^ b; }));
}
int bitBtest(lua_State* L) {
    lua_pushboolean(L, fold(L, kAllOnes, [](uint32_t a, uint32_t b) { return a & b; }) != 0);
    return 1;
}
int bitBnot(lua_State* L) { return pushUnsigned(L, ~checkUnsigned(L, 1)); }

// The displacement is checked first, as rshift, lrotate and rrotate check it, whatever order the
// compiler evaluates arguments in.
int bitLshift(lua_State* L) {
    int displacement = checkInt(L, 2);
    return pushUnsigned(L, shift(checkUnsigned(L, 1), displacement));
}
int bitRshift(lua_State* L) {
    int displacement = checkInt(L, 2);
    return pushUnsigned(L, shift(checkUnsigned(L, 1), displacement == INT32_MIN ? INT32_MAX : -displacement));
}

int bitArshift(lua_State* L) {
    uint32_t value = checkUnsigned(L, 1);
    int displacement = checkInt(L, 2);
    if (displacement < 0 || !(value & 0x80000000u)) {
        return pushUnsigned(L, shift(value, displacement == INT32_MIN ? INT32_MAX : -displacement));
    }
    if (displacement >= 32) return pushUnsigned(L, kAllOnes);
    return pushUnsigned(L, (value >> displacement) | ~(kAllOnes >> displacement));
}

uint32_t rotate(uint32_t value, int displacement) {
    int amount = displacement & 31;
    if (amount == 0) return value;
    return (value << amount) | (value >> (32 - amount));
}

int bitLrotate(lua_State* L) {
    int displacement = checkInt(L, 2);
    return pushUnsigned(L, rotate(checkUnsigned(L, 1), displacement));
}
int bitRrotate(lua_State* L) {
    int displacement = checkInt(L, 2);
    return pushUnsigned(L, rotate(checkUnsigned(L, 1), -(displacement & 31)));
}

void fieldArguments(lua_State* L, int fieldArg, int& field, int& width) {
    field = checkInt(L, fieldArg);
    width = optInt(L, fieldArg + 1, 1);
    if (field < 0) raiseArgumentError(L, fieldArg, "field cannot be negative");
    if (width <= 0) raiseArgumentError(L, fieldArg + 1, "width must be positive");
    if (field > 32 - width) raiseError(L, "trying to access non-existent bits");
}

uint32_t mask(int width) { return width >= 32 ? kAllOnes : ((1u << width) - 1); }

int bitExtract(lua_State* L) {
    uint32_t value = checkUnsigned(L, 1);
    int field = 0, width = 0;
    fieldArguments(L, 2, field, width);
    return pushUnsigned(L, (value >> field) & mask(width));
}

int bitReplace(lua_State* L) {
    uint32_t value = checkUnsigned(L, 1);
    uint32_t replacement = checkUnsigned(L, 2);
    int field = 0, width = 0;
    fieldArguments(L, 3, field, width);
    uint32_t m = mask(width);
    return pushUnsigned(L, (value & ~(m << field)) | ((replacement & m) << field));
}

int bitCountlz(lua_State* L) {
    uint32_t value = checkUnsigned(L, 1);
    return pushUnsigned(L, value == 0 ? 32 : static_cast<uint32_t>(__builtin_clz(value)));
}

int bitCountrz(lua_State* L) {
    uint32_t value = checkUnsigned(L, 1);
    return pushUnsigned(L, value == 0 ? 32 : static_cast<uint32_t>(__builtin_ctz(value)));
}

int bitByteswap(lua_State* L) { return pushUnsigned(L, __builtin_bswap32(checkUnsigned(L, 1))); }

// The common forms run on LuaJIT's own bit operations, which compiled traces keep. Words (integers
// from 0 to 2^32, the results of bit32 itself) pass one range test and are floored, which truncates
// them as Luau does; other integral arguments well inside the double range take a second test
// (LuaJIT's conversion rounds where Luau's truncates). Up to four operands, shifts by 0 to 31,
// fields inside the word. Everything else goes to the C functions.
const char* const kFastPaths = R"(
local bit, slow, type, select, abs, floor = ...
local band, bor, bxor, bnot = bit.band, bit.bor, bit.bxor, bit.bnot
local lshift, rshift, arshift, rol, ror, bswap = bit.lshift, bit.rshift, bit.arshift, bit.rol, bit.ror, bit.bswap
local function word(x)
  return type(x) == "number" and abs(x - 2147483648) <= 2147483648
end
local function integral(x)
  return type(x) == "number" and x % 1 == 0 and x > -2251799813685248 and x < 2251799813685248
end
-- Shift amounts and fields from 0 to 31, floored where they are used.
local function shiftable(n)
  return type(n) == "number" and n >= 0 and n < 32
end
local fast = {}
-- band, bor, bxor and btest of two to four operands.
local function folding(op, name)
  local fallback = slow[name]
  return function(...)
    local a, b, c, d = ...
    local count = select("#", ...)
    if count == 2 then
      if word(a) and word(b) then return op(floor(a), floor(b)) % 4294967296 end
      if integral(a) and integral(b) then return op(a, b) % 4294967296 end
    elseif count == 3 then
      if word(a) and word(b) and word(c) then return op(floor(a), floor(b), floor(c)) % 4294967296 end
      if integral(a) and integral(b) and integral(c) then return op(a, b, c) % 4294967296 end
    elseif count == 4 then
      if word(a) and word(b) and word(c) and word(d) then
        return op(floor(a), floor(b), floor(c), floor(d)) % 4294967296
      end
      if integral(a) and integral(b) and integral(c) and integral(d) then return op(a, b, c, d) % 4294967296 end
    end
    return fallback(...)
  end
end
fast.band = folding(band, "band")
fast.bor = folding(bor, "bor")
fast.bxor = folding(bxor, "bxor")
fast.btest = function(...)
  local a, b, c = ...
  local count = select("#", ...)
  if count == 2 then
    if word(a) and word(b) then return band(floor(a), floor(b)) ~= 0 end
    if integral(a) and integral(b) then return band(a, b) ~= 0 end
  elseif count == 3 then
    if word(a) and word(b) and word(c) then return band(floor(a), floor(b), floor(c)) ~= 0 end
    if integral(a) and integral(b) and integral(c) then return band(a, b, c) ~= 0 end
  end
  return slow.btest(...)
end
fast.bnot = function(...)
  local a = ...
  if select("#", ...) == 1 then
    if word(a) then return bnot(floor(a)) % 4294967296 end
    if integral(a) then return bnot(a) % 4294967296 end
  end
  return slow.bnot(...)
end
local function shifting(op, name)
  local fallback = slow[name]
  return function(...)
    local a, n = ...
    if select("#", ...) == 2 and shiftable(n) then
      if word(a) then return op(floor(a), floor(n)) % 4294967296 end
      if integral(a) then return op(a, floor(n)) % 4294967296 end
    end
    return fallback(...)
  end
end
fast.lshift = shifting(lshift, "lshift")
fast.rshift = shifting(rshift, "rshift")
fast.arshift = shifting(arshift, "arshift")
-- Rotations take any integral amount modulo 32, as LuaJIT's do.
local function rotating(op, name)
  local fallback = slow[name]
  return function(...)
    local a, n = ...
    if select("#", ...) == 2 and integral(n) then
      if word(a) then return op(floor(a), n) % 4294967296 end
      if integral(a) then return op(a, n) % 4294967296 end
    end
    return fallback(...)
  end
end
fast.lrotate = rotating(rol, "lrotate")
fast.rrotate = rotating(ror, "rrotate")
fast.extract = function(...)
  local n, field, width = ...
  local count = select("#", ...)
  if count == 2 then width = 1 end
  if (count == 2 or count == 3) and shiftable(field) and type(width) == "number" and width % 1 == 0
    and width > 0 and field % 1 == 0 and field + width <= 32 then
    if word(n) then return rshift(floor(n), field) % 4294967296 % 2 ^ width end
    if integral(n) then return rshift(n, field) % 4294967296 % 2 ^ width end
  end
  return slow.extract(...)
end
fast.replace = function(...)
  local n, v, field, width = ...
  local count = select("#", ...)
  if count == 3 then width = 1 end
  if (count == 3 or count == 4) and shiftable(field) and type(width) == "number"
    and width % 1 == 0 and width > 0 and field % 1 == 0 and field + width <= 32 then
    local mask = 2 ^ width - 1
    if word(n) and word(v) then
      return bor(band(floor(n), bnot(lshift(mask, field))), lshift(band(floor(v), mask), field)) % 4294967296
    end
    if integral(n) and integral(v) then
      return bor(band(n, bnot(lshift(mask, field))), lshift(band(v, mask), field)) % 4294967296
    end
  end
  return slow.replace(...)
end
fast.byteswap = function(...)
  local n = ...
  if select("#", ...) == 1 then
    if word(n) then return bswap(floor(n)) % 4294967296 end
    if integral(n) then return bswap(n) % 4294967296 end
  end
  return slow.byteswap(...)
end
return fast
)";

}  // namespace

void openBit32Library(lua_State* L) {
    const luaL_Reg functions[] = {{"band", bitBand},         {"bor", bitBor},         {"bxor", bitBxor},
                                  {"btest", bitBtest},       {"bnot", bitBnot},       {"lshift", bitLshift},
                                  {"rshift", bitRshift},     {"arshift", bitArshift}, {"lrotate", bitLrotate},
                                  {"rrotate", bitRrotate},   {"extract", bitExtract}, {"replace", bitReplace},
                                  {"countlz", bitCountlz},   {"countrz", bitCountrz}, {"byteswap", bitByteswap},
                                  {nullptr, nullptr}};
    lua_newtable(L);
    int library = lua_gettop(L);
    registerFunctions(L, library, functions);
    lua_getglobal(L, "bit");
    lua_newtable(L);  // the C functions, for the slow paths
    lua_pushnil(L);
    while (lua_next(L, library)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
    lua_getglobal(L, "type");
    lua_getglobal(L, "select");
    lua_getglobal(L, "math");  // LuaJIT's own abs and floor, which traces keep
    lua_getfield(L, -1, "abs");
    lua_getfield(L, -2, "floor");
    lua_remove(L, -3);
    runHelperChunk(L, kFastPaths, 6, 1);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, library);
    }
    lua_pop(L, 1);
    lua_setglobal(L, "bit32");
}

}  // namespace brivel::vm
