// Vector3, Vector2, UDim and UDim2: value types whose common operations are Lua-written (so compiled
// traces keep them); the C functions here take the rest, and raise every error.

#include <cmath>

#include "script/host/DataTypeSupport.h"
#include "script/host/DataTypes.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Vector.h"

namespace brivel {

namespace {

using namespace datatypes;

// Vector3's payload is the VM layer's native vector: three floats.
using Float3 = vm::Vector;

Vec3 widen(const Float3& f) { return {f.x, f.y, f.z}; }

int v3_new(lua_State* L) {
    pushVector3(L, {vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0), vm::optNumber(L, 3, 0)});
    return 1;
}

// Members the Lua-written lookup did not find: the member error (or the key's argument error).
int v3_index(lua_State* L) {
    checkVector3(L, 1);
    memberError(L, memberKey(L, 2), "Vector3");
}

int v3_dot(lua_State* L) {
    Vec3 a = checkVector3(L, 1), b = checkVector3(L, 2);
    lua_pushnumber(L, a.x * b.x + a.y * b.y + a.z * b.z);
    return 1;
}

int v3_cross(lua_State* L) {
    Vec3 a = checkVector3(L, 1), b = checkVector3(L, 2);
    pushVector3(L, a.cross(b));
    return 1;
}

int v3_lerp(lua_State* L) {
    Vec3 a = checkVector3(L, 1), b = checkVector3(L, 2);
    double t = vm::checkNumber(L, 3);
    pushVector3(L, {(b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y, (b.z - a.z) * t + a.z});
    return 1;
}

double distance(const Vec3& a, const Vec3& b) {
    Vec3 d = a - b;
    return std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
}

int v3_fuzzy(lua_State* L) {
    Vec3 a = checkVector3(L, 1), b = checkVector3(L, 2);
    double epsilon = vm::optNumber(L, 3, 1e-5);
    lua_pushboolean(L, epsilon >= distance(a, b));
    return 1;
}

template <class F>
int v3_each(lua_State* L, F f) {
    Vec3 a = checkVector3(L, 1);
    pushVector3(L, {f(a.x), f(a.y), f(a.z)});
    return 1;
}

int v3_abs(lua_State* L) { return v3_each(L, [](double c) { return std::fabs(c); }); }
int v3_floor(lua_State* L) { return v3_each(L, [](double c) { return std::floor(c); }); }
int v3_ceil(lua_State* L) { return v3_each(L, [](double c) { return std::ceil(c); }); }
int v3_sign(lua_State* L) {
    return v3_each(L, [](double c) { return c > 0 ? 1.0 : c < 0 ? -1.0 : 0.0; });
}

// A component replaces the running one only when strictly smaller (or greater), so NaN never wins.
template <class Better>
int v3_extreme(lua_State* L, Better better) {
    Vec3 result = checkVector3(L, 1);
    for (int i = 2, n = lua_gettop(L); i <= n; ++i) {
        Vec3 v = checkVector3(L, i);
        if (better(v.x, result.x)) result.x = v.x;
        if (better(v.y, result.y)) result.y = v.y;
        if (better(v.z, result.z)) result.z = v.z;
    }
    vm::chargeWork(L, static_cast<size_t>(lua_gettop(L)) * kStepWork);
    pushVector3(L, result);
    return 1;
}

int v3_min(lua_State* L) { return v3_extreme(L, [](double a, double b) { return a < b; }); }
int v3_max(lua_State* L) { return v3_extreme(L, [](double a, double b) { return a > b; }); }

Vec3 unitOrZero(const Vec3& v) {
    double sq = (v.x * v.x + v.y * v.y) + v.z * v.z;
    if (!(sq > 0)) return {};
    double length = std::sqrt(sq);
    return {v.x / length, v.y / length, v.z / length};
}

int v3_angle(lua_State* L) {
    Vec3 a = unitOrZero(checkVector3(L, 1)), b = unitOrZero(checkVector3(L, 2));
    double dot = a.x * b.x + a.y * b.y + a.z * b.z;
    dot = std::max(std::min(dot, 1.0), -1.0);
    lua_pushnumber(L, std::acos(dot));
    return 1;
}

const luaL_Reg v3Slow[] = {{"new", v3_new},     {"__index", v3_index}, {"Dot", v3_dot},     {"Cross", v3_cross},
                           {"Lerp", v3_lerp},   {"FuzzyEq", v3_fuzzy}, {"Abs", v3_abs},     {"Floor", v3_floor},
                           {"Ceil", v3_ceil},   {"Sign", v3_sign},     {"Min", v3_min},     {"Max", v3_max},
                           {"Angle", v3_angle}, {nullptr, nullptr}};

// --- Vector2 ---

Vec2 checkVector2(lua_State* L, int index) { return checkValue<Vec2>(L, index, TagVector2); }

int v2_new(lua_State* L) {
    pushVector2(L, {vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0)});
    return 1;
}

int v2_index(lua_State* L) {
    checkVector2(L, 1);
    memberError(L, memberKey(L, 2), "Vector2");
}

int v2_add(lua_State* L) {
    Vec2 a = checkVector2(L, 1), b = checkVector2(L, 2);
    pushVector2(L, a + b);
    return 1;
}

int v2_sub(lua_State* L) {
    Vec2 a = checkVector2(L, 1), b = checkVector2(L, 2);
    pushVector2(L, a - b);
    return 1;
}

int v2_mul(lua_State* L) {
    if (lua_isnumber(L, 1)) {
        double s = lua_tonumber(L, 1);
        pushVector2(L, checkVector2(L, 2) * s);
    } else if (lua_isnumber(L, 2)) {
        double s = lua_tonumber(L, 2);
        pushVector2(L, checkVector2(L, 1) * s);
    } else {
        Vec2 a = checkVector2(L, 1), b = checkVector2(L, 2);
        pushVector2(L, {a.x * b.x, a.y * b.y});
    }
    return 1;
}

int v2_div(lua_State* L) {
    if (lua_isnumber(L, 2)) {
        Vec2 a = checkVector2(L, 1);
        pushVector2(L, a / lua_tonumber(L, 2));
    } else {
        Vec2 a = checkVector2(L, 1), b = checkVector2(L, 2);
        pushVector2(L, {a.x / b.x, a.y / b.y});
    }
    return 1;
}

int v2_dot(lua_State* L) {
    Vec2 a = checkVector2(L, 1), b = checkVector2(L, 2);
    lua_pushnumber(L, a.x * b.x + a.y * b.y);
    return 1;
}

int v2_cross(lua_State* L) {
    Vec2 a = checkVector2(L, 1), b = checkVector2(L, 2);
    lua_pushnumber(L, a.x * b.y - a.y * b.x);
    return 1;
}

int v2_lerp(lua_State* L) {
    Vec2 a = checkVector2(L, 1), b = checkVector2(L, 2);
    double t = vm::checkNumber(L, 3);
    pushVector2(L, {t * (b.x - a.x) + a.x, t * (b.y - a.y) + a.y});
    return 1;
}

int v2_abs(lua_State* L) {
    Vec2 a = checkVector2(L, 1);
    pushVector2(L, {std::fabs(a.x), std::fabs(a.y)});
    return 1;
}

const luaL_Reg v2Slow[] = {{"new", v2_new},   {"__index", v2_index}, {"__add", v2_add},   {"__sub", v2_sub},
                           {"__mul", v2_mul}, {"__div", v2_div},     {"Dot", v2_dot},     {"Cross", v2_cross},
                           {"Lerp", v2_lerp}, {"Abs", v2_abs},       {"__tostring", valueText<Vec2, TagVector2>},
                           {nullptr, nullptr}};

// --- UDim ---

UDim checkUDim(lua_State* L, int index) { return checkValue<UDim>(L, index, TagUDim); }

int udim_new(lua_State* L) {
    pushUDim(L, {vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0)});
    return 1;
}

int udim_index(lua_State* L) {
    checkUDim(L, 1);
    memberError(L, memberKey(L, 2), "UDim");
}

int udim_add(lua_State* L) {
    UDim a = checkUDim(L, 1), b = checkUDim(L, 2);
    pushUDim(L, {a.scale + b.scale, a.offset + b.offset});
    return 1;
}

int udim_sub(lua_State* L) {
    UDim a = checkUDim(L, 1), b = checkUDim(L, 2);
    pushUDim(L, {a.scale - b.scale, a.offset - b.offset});
    return 1;
}

const luaL_Reg udimSlow[] = {{"new", udim_new},     {"__index", udim_index},
                             {"__add", udim_add},   {"__sub", udim_sub},
                             {"__tostring", valueText<UDim, TagUDim>}, {nullptr, nullptr}};

// --- UDim2 ---

int udim2_new(lua_State* L) {
    if (toValue<UDim>(L, 1, TagUDim) != nullptr) {
        UDim x = checkUDim(L, 1), y = checkUDim(L, 2);
        pushUDim2(L, {x, y});
        return 1;
    }
    pushUDim2(L, {{vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0)}, {vm::optNumber(L, 3, 0), vm::optNumber(L, 4, 0)}});
    return 1;
}

int udim2_fromScale(lua_State* L) {
    pushUDim2(L, {{vm::optNumber(L, 1, 0), 0}, {vm::optNumber(L, 2, 0), 0}});
    return 1;
}

int udim2_fromOffset(lua_State* L) {
    pushUDim2(L, {{0, vm::optNumber(L, 1, 0)}, {0, vm::optNumber(L, 2, 0)}});
    return 1;
}

int udim2_index(lua_State* L) {
    checkUDim2(L, 1);
    memberError(L, memberKey(L, 2), "UDim2");
}

int udim2_add(lua_State* L) {
    UDim2 a = checkUDim2(L, 1), b = checkUDim2(L, 2);
    pushUDim2(L, {{a.x.scale + b.x.scale, a.x.offset + b.x.offset}, {a.y.scale + b.y.scale, a.y.offset + b.y.offset}});
    return 1;
}

int udim2_sub(lua_State* L) {
    UDim2 a = checkUDim2(L, 1), b = checkUDim2(L, 2);
    pushUDim2(L, {{a.x.scale - b.x.scale, a.x.offset - b.x.offset}, {a.y.scale - b.y.scale, a.y.offset - b.y.offset}});
    return 1;
}

int udim2_lerp(lua_State* L) {
    UDim2 a = checkUDim2(L, 1), b = checkUDim2(L, 2);
    double t = vm::checkNumber(L, 3);
    auto mix = [t](double from, double goal) { return (goal - from) * t + from; };
    pushUDim2(L, {{mix(a.x.scale, b.x.scale), mix(a.x.offset, b.x.offset)},
                  {mix(a.y.scale, b.y.scale), mix(a.y.offset, b.y.offset)}});
    return 1;
}

const luaL_Reg udim2Slow[] = {{"new", udim2_new},     {"fromScale", udim2_fromScale}, {"fromOffset", udim2_fromOffset},
                              {"__index", udim2_index}, {"__add", udim2_add},         {"__sub", udim2_sub},
                              {"Lerp", udim2_lerp},   {"__tostring", valueText<UDim2, TagUDim2>}, {nullptr, nullptr}};

// The types, in Lua. Every fast path gives exactly what its C function gives for the same
// arguments: the same operations in the same order, in double precision, a Vector3 result narrowed
// to single precision once when it is made.
const char* const kVectorTypes = R"(
local kit, sv3, sv2, sud, sud2 = ...
local fail, name = kit.fail, kit.name
local type, select, rawequal, next = kit.lib.type, kit.lib.select, kit.lib.rawequal, kit.lib.next
local math = kit.lib.math
local sqrt, floor, ceil, abs, acos = math.sqrt, math.floor, math.ceil, math.abs, math.acos
local istype = kit.ffi.istype

local memberCheck = kit.methodCheck

-- Vector3: the language's vector with the members and methods of Vector3.
local V = kit.vector.ctype
local v3 = {}
local function unit3(...)
  local x, y, z = ...
  local sq = x * x + y * y + z * z
  if not (sq > 0) then return (V(0, 0, 0)) end
  local length = sqrt(sq)
  return (V(x / length, y / length, z / length))
end
kit.vector.hooks.index = function(...)
  local v, k = ...
  if k == "x" then return v.X end
  if k == "y" then return v.Y end
  if k == "z" then return v.Z end
  if k == "Magnitude" then
    local x, y, z = v.X, v.Y, v.Z
    return (sqrt((x * x + y * y) + z * z))
  end
  if k == "Unit" then return (unit3(v.X, v.Y, v.Z)) end
  local method = v3[k]
  if method ~= nil then return method end
  return sv3.__index(v, k)
end
kit.vector.record.namecall = memberCheck(v3, "Vector3")
v3.Dot = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) then return a.X * b.X + a.Y * b.Y + a.Z * b.Z end
  return sv3.Dot(...)
end
v3.Cross = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) then
    return (V(a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X))
  end
  return sv3.Cross(...)
end
v3.Lerp = function(...)
  local a, b, t = ...
  if istype(V, a) and istype(V, b) and type(t) == "number" then
    return (V((b.X - a.X) * t + a.X, (b.Y - a.Y) * t + a.Y, (b.Z - a.Z) * t + a.Z))
  end
  return sv3.Lerp(...)
end
v3.FuzzyEq = function(...)
  local a, b, epsilon = ...
  if epsilon == nil then epsilon = 1e-5 end
  if istype(V, a) and istype(V, b) and type(epsilon) == "number" then
    local dx, dy, dz = a.X - b.X, a.Y - b.Y, a.Z - b.Z
    return epsilon >= sqrt((dx * dx + dy * dy) + dz * dz)
  end
  return sv3.FuzzyEq(...)
end
v3.Abs = function(...)
  local a = ...
  if istype(V, a) then return (V(abs(a.X), abs(a.Y), abs(a.Z))) end
  return sv3.Abs(...)
end
v3.Floor = function(...)
  local a = ...
  if istype(V, a) then return (V(floor(a.X), floor(a.Y), floor(a.Z))) end
  return sv3.Floor(...)
end
v3.Ceil = function(...)
  local a = ...
  if istype(V, a) then return (V(ceil(a.X), ceil(a.Y), ceil(a.Z))) end
  return sv3.Ceil(...)
end
local function sign(...)
  local c = ...
  if c > 0 then return 1 end
  if c < 0 then return -1 end
  return 0
end
v3.Sign = function(...)
  local a = ...
  if istype(V, a) then return (V(sign(a.X), sign(a.Y), sign(a.Z))) end
  return sv3.Sign(...)
end
v3.Min = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) and select("#", ...) == 2 then
    local x, y, z = a.X, a.Y, a.Z
    if b.X < x then x = b.X end
    if b.Y < y then y = b.Y end
    if b.Z < z then z = b.Z end
    return (V(x, y, z))
  end
  return sv3.Min(...)
end
v3.Max = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) and select("#", ...) == 2 then
    local x, y, z = a.X, a.Y, a.Z
    if b.X > x then x = b.X end
    if b.Y > y then y = b.Y end
    if b.Z > z then z = b.Z end
    return (V(x, y, z))
  end
  return sv3.Max(...)
end
-- Components of the unit vector, or zeros.
local function unitOrZero(...)
  local x, y, z = ...
  local sq = (x * x + y * y) + z * z
  if not (sq > 0) then return 0, 0, 0 end
  local length = sqrt(sq)
  return x / length, y / length, z / length
end
v3.Angle = function(...)
  local a, b = ...
  if istype(V, a) and istype(V, b) then
    local ax, ay, az = unitOrZero(a.X, a.Y, a.Z)
    local bx, by, bz = unitOrZero(b.X, b.Y, b.Z)
    local dot = ax * bx + ay * by + az * bz
    if 1 < dot then dot = 1 end
    if dot < -1 then dot = -1 end
    return (acos(dot))
  end
  return sv3.Angle(...)
end
for key, f in next, v3 do name(f, key) end

local Vector3 = {}
Vector3.new = function(...)
  local x, y, z = ...
  if x == nil then x = 0 end
  if y == nil then y = 0 end
  if z == nil then z = 0 end
  if type(x) == "number" and type(y) == "number" and type(z) == "number" then return (V(x, y, z)) end
  return sv3.new(...)
end
name(Vector3.new, "new")
Vector3.zero, Vector3.one = V(0, 0, 0), V(1, 1, 1)
Vector3.xAxis, Vector3.yAxis, Vector3.zAxis = V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)

-- Vector2.
local V2, r2
local v2 = {}
local m2 = {}
m2.__index = function(...)
  local v, k = ...
  if k == "x" then return v.X end
  if k == "y" then return v.Y end
  if k == "Magnitude" then
    local x, y = v.X, v.Y
    return (sqrt(x * x + y * y))
  end
  if k == "Unit" then
    local x, y = v.X, v.Y
    local sq = x * x + y * y
    if not (sq > 0) then return (V2(0, 0)) end
    local length = sqrt(sq)
    return (V2(x / length, y / length))
  end
  local method = v2[k]
  if method ~= nil then return method end
  return sv2.__index(v, k)
end
m2.__add = function(...)
  local a, b = ...
  if istype(V2, a) and istype(V2, b) then return (V2(a.X + b.X, a.Y + b.Y)) end
  return sv2.__add(a, b)
end
m2.__sub = function(...)
  local a, b = ...
  if istype(V2, a) and istype(V2, b) then return (V2(a.X - b.X, a.Y - b.Y)) end
  return sv2.__sub(a, b)
end
m2.__mul = function(...)
  local a, b = ...
  if type(a) == "number" then
    if istype(V2, b) then return (V2(b.X * a, b.Y * a)) end
  elseif type(b) == "number" then
    if istype(V2, a) then return (V2(a.X * b, a.Y * b)) end
  elseif istype(V2, a) and istype(V2, b) then
    return (V2(a.X * b.X, a.Y * b.Y))
  end
  return sv2.__mul(a, b)
end
m2.__div = function(...)
  local a, b = ...
  if istype(V2, a) then
    if type(b) == "number" then return (V2(a.X / b, a.Y / b)) end
    if istype(V2, b) then return (V2(a.X / b.X, a.Y / b.Y)) end
  end
  return sv2.__div(a, b)
end
m2.__unm = function(...)
  local a = ...
  return (V2(-a.X, -a.Y))
end
m2.__eq = function(...)
  local a, b = ...
  return rawequal(a, b) or (istype(V2, a) and istype(V2, b) and a.X == b.X and a.Y == b.Y)
end
m2.__tostring = sv2.__tostring
V2, r2 = kit.define(6, "Vector2", "const double X, Y;", m2)
r2.namecall = memberCheck(v2, "Vector2")
v2.Dot = function(...)
  local a, b = ...
  if istype(V2, a) and istype(V2, b) then return a.X * b.X + a.Y * b.Y end
  return sv2.Dot(...)
end
v2.Cross = function(...)
  local a, b = ...
  if istype(V2, a) and istype(V2, b) then return a.X * b.Y - a.Y * b.X end
  return sv2.Cross(...)
end
v2.Lerp = function(...)
  local a, b, t = ...
  if istype(V2, a) and istype(V2, b) and type(t) == "number" then
    return (V2(t * (b.X - a.X) + a.X, t * (b.Y - a.Y) + a.Y))
  end
  return sv2.Lerp(...)
end
v2.Abs = function(...)
  local a = ...
  if istype(V2, a) then return (V2(abs(a.X), abs(a.Y))) end
  return sv2.Abs(...)
end
for key, f in next, v2 do name(f, key) end

local Vector2 = {}
Vector2.new = function(...)
  local x, y = ...
  if x == nil then x = 0 end
  if y == nil then y = 0 end
  if type(x) == "number" and type(y) == "number" then return (V2(x, y)) end
  return sv2.new(...)
end
name(Vector2.new, "new")
Vector2.zero, Vector2.one, Vector2.xAxis, Vector2.yAxis = V2(0, 0), V2(1, 1), V2(1, 0), V2(0, 1)

-- UDim: Scale and Offset are the fields themselves; method-call syntax reads through __index.
local U
local mu = {}
mu.__index = sud.__index
mu.__add = function(...)
  local a, b = ...
  if istype(U, a) and istype(U, b) then return (U(a.Scale + b.Scale, a.Offset + b.Offset)) end
  return sud.__add(a, b)
end
mu.__sub = function(...)
  local a, b = ...
  if istype(U, a) and istype(U, b) then return (U(a.Scale - b.Scale, a.Offset - b.Offset)) end
  return sud.__sub(a, b)
end
mu.__unm = function(...)
  local a = ...
  return (U(-a.Scale, -a.Offset))
end
mu.__eq = function(...)
  local a, b = ...
  return rawequal(a, b) or (istype(U, a) and istype(U, b) and a.Scale == b.Scale and a.Offset == b.Offset)
end
mu.__tostring = sud.__tostring
U = kit.define(16, "UDim", "const double Scale, Offset;", mu)

local UDim = {}
UDim.new = function(...)
  local scale, offset = ...
  if scale == nil then scale = 0 end
  if offset == nil then offset = 0 end
  if type(scale) == "number" and type(offset) == "number" then return (U(scale, offset)) end
  return sud.new(...)
end
name(UDim.new, "new")

-- UDim2: X then Y, each a scale and an offset.
local U2, ru2
local u2 = {}
local mu2 = {}
mu2.__index = function(...)
  local v, k = ...
  if k == "X" or k == "Width" then return (U(v.xs, v.xo)) end
  if k == "Y" or k == "Height" then return (U(v.ys, v.yo)) end
  local method = u2[k]
  if method ~= nil then return method end
  return sud2.__index(v, k)
end
mu2.__add = function(...)
  local a, b = ...
  if istype(U2, a) and istype(U2, b) then return (U2(a.xs + b.xs, a.xo + b.xo, a.ys + b.ys, a.yo + b.yo)) end
  return sud2.__add(a, b)
end
mu2.__sub = function(...)
  local a, b = ...
  if istype(U2, a) and istype(U2, b) then return (U2(a.xs - b.xs, a.xo - b.xo, a.ys - b.ys, a.yo - b.yo)) end
  return sud2.__sub(a, b)
end
mu2.__unm = function(...)
  local a = ...
  return (U2(-a.xs, -a.xo, -a.ys, -a.yo))
end
mu2.__eq = function(...)
  local a, b = ...
  return rawequal(a, b) or (istype(U2, a) and istype(U2, b) and a.xs == b.xs and a.xo == b.xo and a.ys == b.ys
    and a.yo == b.yo)
end
mu2.__tostring = sud2.__tostring
U2, ru2 = kit.define(17, "UDim2", "const double xs, xo, ys, yo;", mu2)
ru2.namecall = memberCheck(u2, "UDim2")
u2.Lerp = function(...)
  local a, b, t = ...
  if istype(U2, a) and istype(U2, b) and type(t) == "number" then
    return (U2((b.xs - a.xs) * t + a.xs, (b.xo - a.xo) * t + a.xo, (b.ys - a.ys) * t + a.ys, (b.yo - a.yo) * t + a.yo))
  end
  return sud2.Lerp(...)
end
name(u2.Lerp, "Lerp")

local function optional(...)
  local v = ...
  return v == nil or type(v) == "number"
end
local UDim2 = {}
UDim2.new = function(...)
  local a, b, c, d = ...
  if optional(a) and optional(b) and optional(c) and optional(d) then
    return (U2(a or 0, b or 0, c or 0, d or 0))
  end
  if istype(U, a) and istype(U, b) then return (U2(a.Scale, a.Offset, b.Scale, b.Offset)) end
  return sud2.new(...)
end
UDim2.fromScale = function(...)
  local x, y = ...
  if optional(x) and optional(y) then return (U2(x or 0, 0, y or 0, 0)) end
  return sud2.fromScale(...)
end
UDim2.fromOffset = function(...)
  local x, y = ...
  if optional(x) and optional(y) then return (U2(0, x or 0, 0, y or 0)) end
  return sud2.fromOffset(...)
end
for key, f in next, UDim2 do name(f, key) end

return Vector3, Vector2, UDim, UDim2
)";

}  // namespace

void pushVector3(lua_State* L, const Vec3& v) {
    vm::pushVector(L, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

bool toVector3(lua_State* L, int index, Vec3& out) {
    const Float3* f = vm::toVector(L, index);
    if (f == nullptr) return false;
    out = widen(*f);
    return true;
}

Vec3 checkVector3(lua_State* L, int index) { return widen(*vm::checkVector(L, index)); }

void pushVector2(lua_State* L, const Vec2& v) { pushValue(L, TagVector2, v); }
void pushUDim(lua_State* L, const UDim& udim) { pushValue(L, TagUDim, udim); }
void pushUDim2(lua_State* L, const UDim2& udim2) { pushValue(L, TagUDim2, udim2); }
UDim2 checkUDim2(lua_State* L, int index) { return checkValue<UDim2>(L, index, TagUDim2); }

namespace datatypes {

void registerVectorTypes(lua_State* L) {
    runTypeChunk(L, kVectorTypes, {v3Slow, v2Slow, udimSlow, udim2Slow}, {"Vector3", "Vector2", "UDim", "UDim2"});
}

}  // namespace datatypes

}  // namespace brivel
