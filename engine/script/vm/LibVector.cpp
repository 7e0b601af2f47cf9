// The native vector (Vector3) and the `vector` library. A vector is a value type (ValueTypes.h) of
// three floats; arithmetic is per component in single precision, and the library works as Luau's
// does, in single precision too. The common cases are Lua-written, so compiled traces keep them;
// the C functions below take the rest (numeric strings, wrong arguments and their errors).

#include "script/vm/Vector.h"

#include <cmath>
#include <cstring>
#include <string>

#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/NumberText.h"
#include "script/vm/ValueTypes.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

void pushVector(lua_State* L, float x, float y, float z) {
    const Vector v{x, y, z};
    pushValueType(L, kVectorTag, &v, sizeof v);
}

const Vector* toVector(lua_State* L, int index) { return static_cast<const Vector*>(toValueType(L, index, kVectorTag)); }

const Vector* checkVector(lua_State* L, int arg) {
    return static_cast<const Vector*>(checkValueType(L, arg, kVectorTag));
}

std::string vectorText(const Vector& v) {
    return numberText(v.x) + ", " + numberText(v.y) + ", " + numberText(v.z);
}

namespace {

void pushValue(lua_State* L, const Vector& v) { pushVector(L, v.x, v.y, v.z); }

// The language's member error of vectors, for reads and writes.
int vectorIndex(lua_State* L) {
    checkVector(L, 1);
    size_t length = 0;
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    std::string name = key != nullptr ? std::string(key, length) : typeName(L, 2);
    raiseError(L, "attempt to index vector with '" + name + "'");
}

// The `vector` library.

// A third argument given, even nil, must be a number.
int vectorCreate(lua_State* L) {
    // In order, so that a missing first argument is the one named.
    double x = checkNumber(L, 1);
    double y = checkNumber(L, 2);
    double z = lua_gettop(L) >= 3 ? checkNumber(L, 3) : 0.0;
    pushVector(L, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return 1;
}

float dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector cross(const Vector& a, const Vector& b) {
    return Vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

int vectorMagnitude(lua_State* L) {
    const Vector* v = checkVector(L, 1);
    lua_pushnumber(L, std::sqrt(dot(*v, *v)));
    return 1;
}

int vectorNormalize(lua_State* L) {
    const Vector* v = checkVector(L, 1);
    float inverse = 1.0f / std::sqrt(dot(*v, *v));
    pushVector(L, v->x * inverse, v->y * inverse, v->z * inverse);
    return 1;
}

int vectorCross(lua_State* L) {
    const Vector a = *checkVector(L, 1);
    const Vector b = *checkVector(L, 2);
    pushValue(L, cross(a, b));
    return 1;
}

int vectorDot(lua_State* L) {
    const Vector a = *checkVector(L, 1);
    const Vector b = *checkVector(L, 2);
    lua_pushnumber(L, dot(a, b));
    return 1;
}

int vectorAngle(lua_State* L) {
    const Vector a = *checkVector(L, 1);
    const Vector b = *checkVector(L, 2);
    Vector axis{};
    bool withAxis = !lua_isnoneornil(L, 3);
    if (withAxis) axis = *checkVector(L, 3);
    Vector c = cross(a, b);
    double sine = std::sqrt(static_cast<double>(dot(c, c)));
    double cosine = dot(a, b);
    double angle = std::atan2(sine, cosine);
    if (withAxis && dot(c, axis) < 0.0f) angle = -angle;
    lua_pushnumber(L, angle);
    return 1;
}

template <class Op>
int perComponent(lua_State* L, Op op) {
    const Vector v = *checkVector(L, 1);
    pushVector(L, op(v.x), op(v.y), op(v.z));
    return 1;
}

int vectorFloor(lua_State* L) {
    return perComponent(L, [](float c) { return std::floor(c); });
}
int vectorCeil(lua_State* L) {
    return perComponent(L, [](float c) { return std::ceil(c); });
}
int vectorAbs(lua_State* L) {
    return perComponent(L, [](float c) { return std::fabs(c); });
}
int vectorSign(lua_State* L) {
    return perComponent(L, [](float c) { return c > 0 ? 1.0f : (c < 0 ? -1.0f : 0.0f); });
}

int vectorClamp(lua_State* L) {
    const Vector v = *checkVector(L, 1);
    const Vector low = *checkVector(L, 2);
    const Vector high = *checkVector(L, 3);
    if (!(low.x <= high.x)) raiseArgumentError(L, 3, "max.x must be greater than or equal to min.x");
    if (!(low.y <= high.y)) raiseArgumentError(L, 3, "max.y must be greater than or equal to min.y");
    if (!(low.z <= high.z)) raiseArgumentError(L, 3, "max.z must be greater than or equal to min.z");
    auto clamp = [](float c, float a, float b) { return c < a ? a : (c > b ? b : c); };
    pushVector(L, clamp(v.x, low.x, high.x), clamp(v.y, low.y, high.y), clamp(v.z, low.z, high.z));
    return 1;
}

template <bool Greater>
int extreme(lua_State* L) {
    chargeValues(L, lua_gettop(L), kStepWork);
    Vector result = *checkVector(L, 1);
    for (int i = 2, count = lua_gettop(L); i <= count; ++i) {
        const Vector v = *checkVector(L, i);
        auto better = [](float candidate, float current) { return Greater ? candidate > current : candidate < current; };
        if (better(v.x, result.x)) result.x = v.x;
        if (better(v.y, result.y)) result.y = v.y;
        if (better(v.z, result.z)) result.z = v.z;
    }
    pushValue(L, result);
    return 1;
}

int vectorLerp(lua_State* L) {
    const Vector a = *checkVector(L, 1);
    const Vector b = *checkVector(L, 2);
    auto t = static_cast<float>(checkNumber(L, 3));
    auto lerp = [t](float from, float to) { return t == 1.0f ? to : from + (to - from) * t; };
    pushVector(L, lerp(a.x, b.x), lerp(a.y, b.y), lerp(a.z, b.z));
    return 1;
}

// refuse(name, n, ...): raises the argument error of the vector metatable's function `name`, whose
// arguments follow, for its argument n, as a C function of that name raises it: at the position of
// the script function that called it, none where something else did.
int vectorRefuse(lua_State* L) {
    const std::string name = lua_tostring(L, 1);
    const int arg = static_cast<int>(lua_tointeger(L, 2));
    std::string text;
    if (lua_gettop(L) < arg + 2) {
        text = "missing argument #" + std::to_string(arg) + " to '" + name + "' (Vector3 expected)";
    } else {
        text = "invalid argument #" + std::to_string(arg) + " to '" + name + "' (Vector3 expected, got " +
               typeName(L, arg + 2) + ")";
    }
    lua_Debug ar;
    if (lua_getstack(L, 2, &ar) && lua_getinfo(L, "Sl", &ar) && ar.what[0] != 'C' && ar.linedefined >= 0 &&
        std::strcmp(ar.source, kHelperChunk) != 0 && ar.currentline > 0) {
        text = sourceName(L, ar) + ":" + std::to_string(ar.currentline) + ": " + text;
    }
    raiseRaw(L, text);
}

// The type and the library. Float arithmetic is double arithmetic on floats rounded back to float
// after each operation, which gives the same result for + - * / and the square root. A host may
// replace hooks.index (every member but the fields X, Y, Z) and the record's namecall.
const char* const kVectorChunk = R"(
local kit, slow, refuse = ...
local ffi, fail, typename, numbertext = kit.ffi, kit.fail, kit.typename, kit.numbertext
local tonumber, f32 = kit.lib.tonumber, kit.ffi.typeof("float")
local record, arithmeticError, name = kit.record, kit.arithmeticError, kit.name
local type, select, next = kit.lib.type, kit.lib.select, kit.lib.next
local math = kit.lib.math
local sqrt, floor, ceil, abs, atan2 = math.sqrt, math.floor, math.ceil, math.abs, math.atan2
local istype = ffi.istype

local V, vrecord
local hooks = {}
local mt = {}

local function indexError(...)
  local k = ...
  if type(k) ~= "string" then k = typename(k) end
  return (fail("attempt to index vector with '" .. k .. "'"))
end

-- An operand of another value type decides with its own operator (Vector3 * CFrame reports what
-- CFrame's multiplication expects).
local function other(...)
  local event, a, b = ...
  if istype(V, a) then
    local r = record(b)
    if r ~= nil and r ~= vrecord then return r.metatable["__" .. event](a, b) end
  end
  return arithmeticError(event, a, b)
end

mt.__add = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) then return (V(a.X + b.X, a.Y + b.Y, a.Z + b.Z)) end
  return other("add", a, b)
end
mt.__sub = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) then return (V(a.X - b.X, a.Y - b.Y, a.Z - b.Z)) end
  return other("sub", a, b)
end
mt.__mul = function(...)
  local a, b = ...
  if istype(V, a) then
    if istype(V, b) then return (V(a.X * b.X, a.Y * b.Y, a.Z * b.Z)) end
    if type(b) == "number" then
      local n = tonumber(f32(b))
      return (V(a.X * n, a.Y * n, a.Z * n))
    end
  elseif type(a) == "number" and istype(V, b) then
    local n = tonumber(f32(a))
    return (V(n * b.X, n * b.Y, n * b.Z))
  end
  return other("mul", a, b)
end
mt.__div = function(...)
  local a, b = ...
  if istype(V, a) then
    if istype(V, b) then return (V(a.X / b.X, a.Y / b.Y, a.Z / b.Z)) end
    if type(b) == "number" then
      local n = tonumber(f32(b))
      return (V(a.X / n, a.Y / n, a.Z / n))
    end
  elseif type(a) == "number" and istype(V, b) then
    local n = tonumber(f32(a))
    return (V(n / b.X, n / b.Y, n / b.Z))
  end
  return other("div", a, b)
end
mt.__idiv = function(...)
  local a, b = ...
  if istype(V, a) then
    if istype(V, b) then
      return (V(floor(tonumber(f32(a.X / b.X))), floor(tonumber(f32(a.Y / b.Y))), floor(tonumber(f32(a.Z / b.Z)))))
    end
    if type(b) == "number" then
      local n = tonumber(f32(b))
      return (V(floor(tonumber(f32(a.X / n))), floor(tonumber(f32(a.Y / n))), floor(tonumber(f32(a.Z / n)))))
    end
  elseif type(a) == "number" and istype(V, b) then
    local n = tonumber(f32(a))
    return (V(floor(tonumber(f32(n / b.X))), floor(tonumber(f32(n / b.Y))), floor(tonumber(f32(n / b.Z)))))
  end
  return other("idiv", a, b)
end
mt.__mod = function(...)
  local a, b = ... return other("mod", a, b) end
mt.__pow = function(...)
  local a, b = ... return other("pow", a, b) end
mt.__unm = function(...)
  local a = ...
  if istype(V, a) then return (V(-a.X, -a.Y, -a.Z)) end
  return (refuse("__unm", 1, ...))
end
mt.__eq = function(...)
  local a, b = ...
  return istype(V, a) and istype(V, b) and a.X == b.X and a.Y == b.Y and a.Z == b.Z
end
mt.__tostring = function(...)
  local v = ...
  if istype(V, v) then return numbertext(v.X) .. ", " .. numbertext(v.Y) .. ", " .. numbertext(v.Z) end
  return (refuse("__tostring", 1, ...))
end
mt.__index = function(...)
  local v, k = ...
  if istype(V, v) then return (hooks.index(v, k)) end
  return (refuse("__index", 1, ...))
end
mt.__newindex = function(...)
  local v, k = ...
  return indexError(k)
end
hooks.index = function(...)
  local v, k = ...
  if k == "x" then return v.X end
  if k == "y" then return v.Y end
  if k == "z" then return v.Z end
  return slow.index(v, k)
end

-- The components are the fields X, Y and Z (a union of two names would keep the JIT from compiling
-- the constructor); x, y and z are read through __index.
V, vrecord = kit.define(18, "Vector3", "const float X, Y, Z;", mt)
vrecord.namecall = function(...)
  local v, k = ...
  return indexError(k)
end
kit.vector = {ctype = V, record = vrecord, hooks = hooks}

-- The library, in single precision as Luau's.
local lib = {}
local function dot(...)
  local a, b = ...
  return (tonumber(f32(tonumber(f32(tonumber(f32(a.X * b.X)) + tonumber(f32(a.Y * b.Y)))) + tonumber(f32(a.Z * b.Z)))))
end
local function cross(...)
  local a, b = ...
  return (V(tonumber(f32(a.Y * b.Z)) - tonumber(f32(a.Z * b.Y)), tonumber(f32(a.Z * b.X)) - tonumber(f32(a.X * b.Z)),
           tonumber(f32(a.X * b.Y)) - tonumber(f32(a.Y * b.X))))
end
lib.create = function(...)
  local x, y, z = ...
  if type(x) == "number" and type(y) == "number" then
    if type(z) == "number" then return (V(x, y, z)) end
    if z == nil and select("#", ...) < 3 then return (V(x, y, 0)) end
  end
  return slow.create(...)
end
lib.magnitude = function(...)
  local v = ...
  if istype(V, v) then return (tonumber(f32(sqrt(dot(v, v))))) end
  return slow.magnitude(...)
end
lib.normalize = function(...)
  local v = ...
  if istype(V, v) then
    local inverse = tonumber(f32(1 / tonumber(f32(sqrt(dot(v, v))))))
    return (V(v.X * inverse, v.Y * inverse, v.Z * inverse))
  end
  return slow.normalize(...)
end
lib.cross = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) then return (cross(a, b)) end
  return slow.cross(...)
end
lib.dot = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) then return (dot(a, b)) end
  return slow.dot(...)
end
lib.angle = function(...)
  local a, b, axis = ...
  if istype(V, a) and istype(V, b) and (axis == nil or istype(V, axis)) then
    local c = cross(a, b)
    local angle = atan2(sqrt(dot(c, c)), dot(a, b))
    if axis ~= nil and dot(c, axis) < 0 then angle = -angle end
    return angle
  end
  return slow.angle(...)
end
lib.floor = function(...)
  local v = ...
  if istype(V, v) then return (V(floor(v.X), floor(v.Y), floor(v.Z))) end
  return slow.floor(...)
end
lib.ceil = function(...)
  local v = ...
  if istype(V, v) then return (V(ceil(v.X), ceil(v.Y), ceil(v.Z))) end
  return slow.ceil(...)
end
lib.abs = function(...)
  local v = ...
  if istype(V, v) then return (V(abs(v.X), abs(v.Y), abs(v.Z))) end
  return slow.abs(...)
end
local function sign(...)
  local c = ...
  if c > 0 then return 1 end
  if c < 0 then return -1 end
  return 0
end
lib.sign = function(...)
  local v = ...
  if istype(V, v) then return (V(sign(v.X), sign(v.Y), sign(v.Z))) end
  return slow.sign(...)
end
local function clamp(...)
  local c, a, b = ...
  if c < a then return a end
  if c > b then return b end
  return c
end
lib.clamp = function(...)
  local v, low, high = ...
  if istype(V, v) and istype(V, low) and istype(V, high) and low.X <= high.X and low.Y <= high.Y and low.Z <= high.Z then
    return (V(clamp(v.X, low.X, high.X), clamp(v.Y, low.Y, high.Y), clamp(v.Z, low.Z, high.Z)))
  end
  return slow.clamp(...)
end
lib.max = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) and select("#", ...) == 2 then
    local x, y, z = a.X, a.Y, a.Z
    if b.X > x then x = b.X end
    if b.Y > y then y = b.Y end
    if b.Z > z then z = b.Z end
    return (V(x, y, z))
  end
  return slow.max(...)
end
lib.min = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) and select("#", ...) == 2 then
    local x, y, z = a.X, a.Y, a.Z
    if b.X < x then x = b.X end
    if b.Y < y then y = b.Y end
    if b.Z < z then z = b.Z end
    return (V(x, y, z))
  end
  return slow.min(...)
end
lib.lerp = function(...)
  local a, b, t = ...
  if istype(V, a) and istype(V, b) and type(t) == "number" then
    t = tonumber(f32(t))
    if t == 1 then return b end
    return (V(a.X + tonumber(f32(tonumber(f32(b.X - a.X)) * t)), a.Y + tonumber(f32(tonumber(f32(b.Y - a.Y)) * t)),
             a.Z + tonumber(f32(tonumber(f32(b.Z - a.Z)) * t))))
  end
  return slow.lerp(...)
end
for key, f in next, lib do name(f, key) end
lib.zero = V(0, 0, 0)
lib.one = V(1, 1, 1)
return lib
)";

}  // namespace

void openVectorLibrary(lua_State* L) {
    const luaL_Reg functions[] = {{"create", vectorCreate},   {"magnitude", vectorMagnitude},
                                  {"normalize", vectorNormalize}, {"cross", vectorCross},
                                  {"dot", vectorDot},         {"angle", vectorAngle},
                                  {"floor", vectorFloor},     {"ceil", vectorCeil},
                                  {"abs", vectorAbs},         {"sign", vectorSign},
                                  {"clamp", vectorClamp},     {"max", extreme<true>},
                                  {"min", extreme<false>},    {"lerp", vectorLerp},
                                  {"index", vectorIndex},     {nullptr, nullptr}};
    lua_newtable(L);
    registerFunctions(L, lua_gettop(L), functions);
    lua_pushcfunction(L, vectorRefuse);
    runValueTypeChunk(L, kVectorChunk, 2, 1);
    lua_setglobal(L, "vector");
}

}  // namespace brivel::vm
