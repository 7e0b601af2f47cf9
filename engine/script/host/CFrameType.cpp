// CFrame: a value type whose constructors, members, operators and common methods are Lua-written
// (so compiled traces keep them), giving exactly what the engine's frame mathematics gives; the C
// functions here take the rest, and raise every error.

#include <cmath>

#include "script/host/DataTypeSupport.h"
#include "script/host/DataTypes.h"
#include "script/host/WorkBudget.h"

namespace brivel {

static_assert(sizeof(CFrame) == 12 * sizeof(double), "a CFrame is its twelve numbers");

namespace {

using namespace datatypes;

[[noreturn]] void argumentCountError(lua_State* L, int count) {
    raise(L, "Invalid number of arguments: " + std::to_string(count));
}

int cf_new(lua_State* L) {
    int count = lua_gettop(L);
    switch (count) {
    case 0: pushCFrame(L, CFrame{}); return 1;
    case 1: pushCFrame(L, CFrame::fromPosition(checkVector3(L, 1))); return 1;
    case 2: {
        Vec3 eye;
        if (!toVector3(L, 1, eye)) argumentCountError(L, 2);
        Vec3 target = checkVector3(L, 2);
        pushCFrame(L, CFrame::lookAt(eye, target, {0, 1, 0}));
        return 1;
    }
    case 3:
        pushCFrame(L, CFrame::fromPosition({vm::checkNumber(L, 1), vm::checkNumber(L, 2), vm::checkNumber(L, 3)}));
        return 1;
    case 7: {
        Quat q;
        q.x = vm::checkNumber(L, 4);
        q.y = vm::checkNumber(L, 5);
        q.z = vm::checkNumber(L, 6);
        q.w = vm::checkNumber(L, 7);
        Vec3 position{vm::checkNumber(L, 1), vm::checkNumber(L, 2), vm::checkNumber(L, 3)};
        pushCFrame(L, CFrame{q.toMat3(), position});
        return 1;
    }
    case 12: {
        CFrame frame;
        frame.position = {vm::checkNumber(L, 1), vm::checkNumber(L, 2), vm::checkNumber(L, 3)};
        for (int i = 0; i < 9; ++i) frame.rotation.m[i] = vm::checkNumber(L, 4 + i);
        pushCFrame(L, frame);
        return 1;
    }
    default: argumentCountError(L, count);
    }
}

int cf_angles(lua_State* L) {
    pushCFrame(L, CFrame::fromEulerXYZ(vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0), vm::optNumber(L, 3, 0)));
    return 1;
}

int cf_yxz(lua_State* L) {
    pushCFrame(L, CFrame::fromEulerYXZ(vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0), vm::optNumber(L, 3, 0)));
    return 1;
}

int cf_axisangle(lua_State* L) {
    Vec3 axis = checkVector3(L, 1);
    pushCFrame(L, CFrame::fromAxisAngle(axis, vm::checkNumber(L, 2)));
    return 1;
}

int cf_lookat(lua_State* L) {
    Vec3 up{0, 1, 0};
    if (lua_gettop(L) > 2) up = checkVector3(L, 3);
    Vec3 eye = checkVector3(L, 1);
    Vec3 target = checkVector3(L, 2);
    pushCFrame(L, CFrame::lookAt(eye, target, up));
    return 1;
}

int cf_frommatrix(lua_State* L) {
    Vec3 position = checkVector3(L, 1);
    Vec3 vx = checkVector3(L, 2);
    Vec3 vy = checkVector3(L, 3);
    Vec3 vz;
    if (lua_gettop(L) >= 4) {
        vz = checkVector3(L, 4);
    } else {
        vz = {vx.y * vy.z - vx.z * vy.y, vx.z * vy.x - vx.x * vy.z, vx.x * vy.y - vx.y * vy.x};
        double sq = (vz.x * vz.x + vz.y * vz.y) + vz.z * vz.z;
        vz = sq > 0 ? vz / std::sqrt(sq) : Vec3{};
    }
    pushCFrame(L, CFrame{Mat3::fromColumns(vx, vy, vz), position});
    return 1;
}

int cf_index(lua_State* L) {
    checkCFrame(L, 1);
    memberError(L, memberKey(L, 2), "CFrame");
}

int cf_mul(lua_State* L) {
    CFrame a = checkCFrame(L, 1);
    if (auto* b = toValue<CFrame>(L, 2, TagCFrame)) {
        pushCFrame(L, a * *b);
        return 1;
    }
    Vec3 v;
    if (toVector3(L, 2, v)) {
        pushVector3(L, a * v);
        return 1;
    }
    vm::raiseTypeError(L, 2, "CFrame or Vector3");
}

int cf_add(lua_State* L) {
    CFrame a = checkCFrame(L, 1);
    Vec3 v = checkVector3(L, 2);
    pushCFrame(L, CFrame{a.rotation, a.position + v});
    return 1;
}

int cf_sub(lua_State* L) {
    CFrame a = checkCFrame(L, 1);
    Vec3 v = checkVector3(L, 2);
    pushCFrame(L, CFrame{a.rotation, a.position - v});
    return 1;
}

int cf_tostring(lua_State* L) {
    std::string text = checkCFrame(L, 1).toString();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

CFrame self(lua_State* L) { return checkCFrame(L, 1); }

int cf_inverse(lua_State* L) {
    pushCFrame(L, self(L).inverse());
    return 1;
}

int cf_lerp(lua_State* L) {
    CFrame a = self(L);
    CFrame goal = checkCFrame(L, 2);
    pushCFrame(L, a.lerp(goal, vm::checkNumber(L, 3)));
    return 1;
}

// One result per frame argument; with none, `base` itself.
int composeEach(lua_State* L, const CFrame& base) {
    int count = lua_gettop(L) - 1;
    if (count <= 0) {
        pushCFrame(L, base);
        return 1;
    }
    lua_checkstack(L, count);
    for (int i = 2; i <= count + 1; ++i) pushCFrame(L, base * checkCFrame(L, i));
    vm::chargeWork(L, static_cast<size_t>(count) * kStepWork);
    return count;
}

int cf_toworld(lua_State* L) {
    CFrame base = self(L);
    return composeEach(L, base);
}

int cf_toobject(lua_State* L) {
    CFrame base = self(L).inverse();
    return composeEach(L, base);
}

int cf_ptworld(lua_State* L) {
    CFrame f = self(L);
    pushVector3(L, f.pointToWorldSpace(checkVector3(L, 2)));
    return 1;
}

int cf_ptobject(lua_State* L) {
    CFrame f = self(L);
    pushVector3(L, f.pointToObjectSpace(checkVector3(L, 2)));
    return 1;
}

int cf_vecworld(lua_State* L) {
    CFrame f = self(L);
    pushVector3(L, f.vectorToWorldSpace(checkVector3(L, 2)));
    return 1;
}

int cf_vecobject(lua_State* L) {
    CFrame f = self(L);
    pushVector3(L, f.vectorToObjectSpace(checkVector3(L, 2)));
    return 1;
}

int cf_components(lua_State* L) {
    CFrame f = self(L);
    lua_pushnumber(L, f.position.x);
    lua_pushnumber(L, f.position.y);
    lua_pushnumber(L, f.position.z);
    for (double element : f.rotation.m) lua_pushnumber(L, element);
    return 12;
}

int pushThree(lua_State* L, double a, double b, double c) {
    lua_pushnumber(L, a);
    lua_pushnumber(L, b);
    lua_pushnumber(L, c);
    return 3;
}

int cf_eulerxyz(lua_State* L) {
    double rx, ry, rz;
    self(L).toEulerXYZ(rx, ry, rz);
    return pushThree(L, rx, ry, rz);
}

int cf_euleryxz(lua_State* L) {
    double rx, ry, rz;
    self(L).toEulerYXZ(rx, ry, rz);
    return pushThree(L, rx, ry, rz);
}

int cf_axis(lua_State* L) {
    Vec3 axis;
    double angle = 0;
    self(L).toAxisAngle(axis, angle);
    pushVector3(L, axis);
    lua_pushnumber(L, angle);
    return 2;
}

int cf_ortho(lua_State* L) {
    CFrame f = self(L);
    f.rotation.orthonormalize();
    pushCFrame(L, f);
    return 1;
}

int cf_fuzzy(lua_State* L) {
    CFrame a = self(L);
    CFrame b = checkCFrame(L, 2);
    double epsilon = vm::optNumber(L, 3, 1e-5);
    auto within = [epsilon](const Vec3& p, const Vec3& q) {
        Vec3 d = p - q;
        return epsilon >= std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
    };
    bool equal = within(a.position, b.position) && within(a.rotation.column(0), b.rotation.column(0)) &&
                 within(a.rotation.column(1), b.rotation.column(1)) && within(a.rotation.column(2), b.rotation.column(2));
    lua_pushboolean(L, equal);
    return 1;
}

// The C functions under the names their errors give; the Lua-written type calls them for whatever
// its fast paths leave.
const luaL_Reg cfSlow[] = {{"new", cf_new},
                           {"Angles", cf_angles},
                           {"fromEulerAnglesXYZ", cf_angles},
                           {"fromEulerAnglesYXZ", cf_yxz},
                           {"fromOrientation", cf_yxz},
                           {"fromAxisAngle", cf_axisangle},
                           {"lookAt", cf_lookat},
                           {"fromMatrix", cf_frommatrix},
                           {"__index", cf_index},
                           {"__mul", cf_mul},
                           {"__add", cf_add},
                           {"__sub", cf_sub},
                           {"__tostring", cf_tostring},
                           {"Inverse", cf_inverse},
                           {"Lerp", cf_lerp},
                           {"ToWorldSpace", cf_toworld},
                           {"ToObjectSpace", cf_toobject},
                           {"PointToWorldSpace", cf_ptworld},
                           {"PointToObjectSpace", cf_ptobject},
                           {"VectorToWorldSpace", cf_vecworld},
                           {"VectorToObjectSpace", cf_vecobject},
                           {"GetComponents", cf_components},
                           {"ToEulerAnglesXYZ", cf_eulerxyz},
                           {"ToEulerAnglesYXZ", cf_euleryxz},
                           {"ToAxisAngle", cf_axis},
                           {"Orthonormalize", cf_ortho},
                           {"FuzzyEq", cf_fuzzy},
                           {nullptr, nullptr}};

// The type. Each fast path computes what the engine's CFrame does, the same operations in the same
// order in double precision; vectors are read widened from single precision and narrowed once when
// a result vector is made. The rotation is stored row by row (r00 .. r22), then the position X, Y, Z.
const char* const kCFrameType = R"(
local kit, slow = ...
local fail, name = kit.fail, kit.name
local type, select, rawequal, next = kit.lib.type, kit.lib.select, kit.lib.rawequal, kit.lib.next
local math = kit.lib.math
local sqrt, sin, cos, abs, acos = math.sqrt, math.sin, math.cos, math.abs, math.acos
local istype = kit.ffi.istype
local V = kit.vector.ctype

local CF, record
local methods = {}
local mt = {}

local function normalized(...)
  local x, y, z = ...
  local sq = x * x + y * y + z * z
  if not (sq > 0) then return 0, 0, 0 end
  local length = sqrt(sq)
  return x / length, y / length, z / length
end
local function cross(...)
  local ax, ay, az, bx, by, bz = ...
  return ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx
end

local function lookAt(...)
  local ex, ey, ez, tx, ty, tz, ux, uy, uz = ...
  local dx, dy, dz = tx - ex, ty - ey, tz - ez
  if dx * dx + dy * dy + dz * dz < 1e-12 then return (CF(1, 0, 0, 0, 1, 0, 0, 0, 1, ex, ey, ez)) end
  local bx, by, bz = normalized(ex - tx, ey - ty, ez - tz)
  local nx, ny, nz = normalized(ux, uy, uz)
  local rx, ry, rz = cross(nx, ny, nz, bx, by, bz)
  if rx * rx + ry * ry + rz * rz < 1e-10 then
    if abs(bz) < 0.9 then
      rx, ry, rz = cross(0, 0, 1, bx, by, bz)
    else
      rx, ry, rz = cross(1, 0, 0, bx, by, bz)
    end
  end
  rx, ry, rz = normalized(rx, ry, rz)
  local vx, vy, vz = normalized(cross(bx, by, bz, rx, ry, rz))
  return (CF(rx, vx, bx, ry, vy, by, rz, vz, bz, ex, ey, ez))
end

local function eulerXYZ(...)
  local rx, ry, rz = ...
  local cx, sx = cos(rx), sin(rx)
  local cy, sy = cos(ry), sin(ry)
  local cz, sz = cos(rz), sin(rz)
  return (CF(cy * cz, -cy * sz, sy,
            sx * sy * cz + cx * sz, cx * cz - sx * sy * sz, -sx * cy,
            sx * sz - cx * sy * cz, sx * cz + cx * sy * sz, cx * cy, 0, 0, 0))
end

local function eulerYXZ(...)
  local rx, ry, rz = ...
  local cx, sx = cos(rx), sin(rx)
  local cy, sy = cos(ry), sin(ry)
  local cz, sz = cos(rz), sin(rz)
  return (CF(cy * cz + sy * sx * sz, sy * sx * cz - cy * sz, sy * cx,
            cx * sz, cx * cz, -sx,
            sx * cy * sz - sy * cz, sy * sz + sx * cy * cz, cx * cy, 0, 0, 0))
end

local function axisAngle(...)
  local ax, ay, az, a = ...
  local x, y, z = normalized(ax, ay, az)
  local c, s = cos(a), sin(a)
  local t = 1 - c
  return (CF(t * x * x + c, t * x * y - s * z, t * x * z + s * y,
            t * x * y + s * z, t * y * y + c, t * y * z - s * x,
            t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0, 0, 0))
end

-- Quaternions (x, y, z, w), as the engine converts and interpolates rotations.
local function unitQuat(...)
  local x, y, z, w = ...
  local sq = x * x + y * y + z * z + w * w
  if sq == 0 then return 0, 0, 0, 1 end
  local length = sqrt(sq)
  return x / length, y / length, z / length, w / length
end
local function quatOf(...)
  local f = ...
  local m0, m1, m2, m3, m4, m5, m6, m7, m8 = f.r00, f.r01, f.r02, f.r10, f.r11, f.r12, f.r20, f.r21, f.r22
  local trace = m0 + m4 + m8
  local x, y, z, w
  if trace > 0 then
    local s = sqrt(trace + 1)
    w = s / 2
    x = (m7 - m5) * 0.5 / s
    y = (m2 - m6) * 0.5 / s
    z = (m3 - m1) * 0.5 / s
  elseif m0 > m4 and m0 > m8 then
    local s = 2 * sqrt(1 + m0 - m4 - m8)
    x = s / 4
    y = (m1 + m3) / s
    z = (m2 + m6) / s
    w = (m7 - m5) / s
  elseif m4 > m8 then
    local s = 2 * sqrt(1 + m4 - m0 - m8)
    x = (m1 + m3) / s
    y = s / 4
    z = (m5 + m7) / s
    w = (m2 - m6) / s
  else
    local s = 2 * sqrt(1 + m8 - m0 - m4)
    x = (m2 + m6) / s
    y = (m5 + m7) / s
    z = s / 4
    w = (m3 - m1) / s
  end
  return unitQuat(x, y, z, w)
end
local function slerp(...)
  local ax, ay, az, aw, bx, by, bz, bw, t = ...
  local d = ax * bx + ay * by + az * bz + aw * bw
  if d < 0 then
    bx, by, bz, bw = -bx, -by, -bz, -bw
    d = -d
  end
  local x, y, z, w
  if d > 0.9995 then
    x, y, z, w = ax + (bx - ax) * t, ay + (by - ay) * t, az + (bz - az) * t, aw + (bw - aw) * t
  else
    local theta = acos(d)
    local sinTheta = sin(theta)
    local wa = sin((1 - t) * theta) / sinTheta
    local wb = sin(t * theta) / sinTheta
    x, y, z, w = ax * wa + bx * wb, ay * wa + by * wb, az * wa + bz * wb, aw * wa + bw * wb
  end
  return unitQuat(x, y, z, w)
end
local function rotationOf(...)
  local x, y, z, w = ...
  x, y, z, w = unitQuat(x, y, z, w)
  local xx, yy, zz = x * x, y * y, z * z
  local xy, xz, yz = x * y, x * z, y * z
  local xw, yw, zw = x * w, y * w, z * w
  return 1 - 2 * (yy + zz), 2 * (xy - zw), 2 * (xz + yw),
         2 * (xy + zw), 1 - 2 * (xx + zz), 2 * (yz - xw),
         2 * (xz - yw), 2 * (yz + xw), 1 - 2 * (xx + yy)
end

-- Each field is read once: in the interpreter a field read is a call into the FFI.
local function compose(...)
  local a, b = ...
  local a00, a01, a02, a10, a11, a12, a20, a21, a22 = a.r00, a.r01, a.r02, a.r10, a.r11, a.r12, a.r20, a.r21, a.r22
  local b00, b01, b02, b10, b11, b12, b20, b21, b22 = b.r00, b.r01, b.r02, b.r10, b.r11, b.r12, b.r20, b.r21, b.r22
  local bx, by, bz = b.X, b.Y, b.Z
  return (CF(a00 * b00 + a01 * b10 + a02 * b20, a00 * b01 + a01 * b11 + a02 * b21, a00 * b02 + a01 * b12 + a02 * b22,
            a10 * b00 + a11 * b10 + a12 * b20, a10 * b01 + a11 * b11 + a12 * b21, a10 * b02 + a11 * b12 + a12 * b22,
            a20 * b00 + a21 * b10 + a22 * b20, a20 * b01 + a21 * b11 + a22 * b21, a20 * b02 + a21 * b12 + a22 * b22,
            a00 * bx + a01 * by + a02 * bz + a.X, a10 * bx + a11 * by + a12 * bz + a.Y, a20 * bx + a21 * by + a22 * bz + a.Z))
end
local function inverse(...)
  local f = ...
  local x, y, z = f.X, f.Y, f.Z
  local r00, r01, r02, r10, r11, r12, r20, r21, r22 = f.r00, f.r01, f.r02, f.r10, f.r11, f.r12, f.r20, f.r21, f.r22
  return (CF(r00, r10, r20, r01, r11, r21, r02, r12, r22,
            -(r00 * x + r10 * y + r20 * z), -(r01 * x + r11 * y + r21 * z), -(r02 * x + r12 * y + r22 * z)))
end
local function copy(...)
  local f = ...
  return (CF(f.r00, f.r01, f.r02, f.r10, f.r11, f.r12, f.r20, f.r21, f.r22, f.X, f.Y, f.Z))
end
local function within(...)
  local epsilon, dx, dy, dz = ...
  return epsilon >= sqrt((dx * dx + dy * dy) + dz * dz)
end

mt.__index = function(...)
  local f, k = ...
  if k == "Position" or k == "p" then return (V(f.X, f.Y, f.Z)) end
  if k == "x" then return f.X end
  if k == "y" then return f.Y end
  if k == "z" then return f.Z end
  if k == "LookVector" or k == "lookVector" then return (V(-f.r02, -f.r12, -f.r22)) end
  if k == "RightVector" or k == "rightVector" or k == "XVector" then return (V(f.r00, f.r10, f.r20)) end
  if k == "UpVector" or k == "upVector" or k == "YVector" then return (V(f.r01, f.r11, f.r21)) end
  if k == "ZVector" then return (V(f.r02, f.r12, f.r22)) end
  if k == "Rotation" then return (CF(f.r00, f.r01, f.r02, f.r10, f.r11, f.r12, f.r20, f.r21, f.r22, 0, 0, 0)) end
  local method = methods[k]
  if method ~= nil then return method end
  return slow.__index(f, k)
end
mt.__mul = function(...)
  local a, b = ...
  if istype(CF, a) then
    if istype(CF, b) then return (compose(a, b)) end
    if istype(V, b) then
      local x, y, z = b.X, b.Y, b.Z
      local r00, r01, r02, r10, r11, r12, r20, r21, r22 = a.r00, a.r01, a.r02, a.r10, a.r11, a.r12, a.r20, a.r21, a.r22
      return (V(r00 * x + r01 * y + r02 * z + a.X, r10 * x + r11 * y + r12 * z + a.Y, r20 * x + r21 * y + r22 * z + a.Z))
    end
  end
  return slow.__mul(a, b)
end
mt.__add = function(...)
  local a, b = ...
  if istype(CF, a) and istype(V, b) then
    return (CF(a.r00, a.r01, a.r02, a.r10, a.r11, a.r12, a.r20, a.r21, a.r22, a.X + b.X, a.Y + b.Y, a.Z + b.Z))
  end
  return slow.__add(a, b)
end
mt.__sub = function(...)
  local a, b = ...
  if istype(CF, a) and istype(V, b) then
    return (CF(a.r00, a.r01, a.r02, a.r10, a.r11, a.r12, a.r20, a.r21, a.r22, a.X - b.X, a.Y - b.Y, a.Z - b.Z))
  end
  return slow.__sub(a, b)
end
mt.__eq = function(...)
  local a, b = ...
  return rawequal(a, b) or (istype(CF, a) and istype(CF, b) and a.X == b.X and a.Y == b.Y and a.Z == b.Z
    and a.r00 == b.r00 and a.r01 == b.r01 and a.r02 == b.r02 and a.r10 == b.r10 and a.r11 == b.r11
    and a.r12 == b.r12 and a.r20 == b.r20 and a.r21 == b.r21 and a.r22 == b.r22)
end
mt.__tostring = slow.__tostring
CF, record = kit.define(4, "CFrame", "const double r00, r01, r02, r10, r11, r12, r20, r21, r22, X, Y, Z;", mt)
record.namecall = kit.methodCheck(methods, "CFrame")

methods.Inverse = function(...)
  local f = ...
  if istype(CF, f) then return (inverse(f)) end
  return slow.Inverse(...)
end
methods.Lerp = function(...)
  local a, b, alpha = ...
  if istype(CF, a) and istype(CF, b) and type(alpha) == "number" then
    local ax, ay, az, aw = quatOf(a)
    local bx, by, bz, bw = quatOf(b)
    local r0, r1, r2, r3, r4, r5, r6, r7, r8 = rotationOf(slerp(ax, ay, az, aw, bx, by, bz, bw, alpha))
    return (CF(r0, r1, r2, r3, r4, r5, r6, r7, r8,
              a.X + (b.X - a.X) * alpha, a.Y + (b.Y - a.Y) * alpha, a.Z + (b.Z - a.Z) * alpha))
  end
  return slow.Lerp(...)
end
methods.ToWorldSpace = function(...)
  local f, g = ...
  local count = select("#", ...)
  if istype(CF, f) then
    if count == 2 and istype(CF, g) then return (compose(f, g)) end
    if count <= 1 then return (copy(f)) end
  end
  return slow.ToWorldSpace(...)
end
methods.ToObjectSpace = function(...)
  local f, g = ...
  local count = select("#", ...)
  if istype(CF, f) then
    if count == 2 and istype(CF, g) then return (compose(inverse(f), g)) end
    if count <= 1 then return (inverse(f)) end
  end
  return slow.ToObjectSpace(...)
end
methods.PointToWorldSpace = function(...)
  local f, v = ...
  if istype(CF, f) and istype(V, v) then
    local x, y, z = v.X, v.Y, v.Z
    return (V(f.r00 * x + f.r01 * y + f.r02 * z + f.X, f.r10 * x + f.r11 * y + f.r12 * z + f.Y,
             f.r20 * x + f.r21 * y + f.r22 * z + f.Z))
  end
  return slow.PointToWorldSpace(...)
end
methods.PointToObjectSpace = function(...)
  local f, v = ...
  if istype(CF, f) and istype(V, v) then
    local x, y, z = v.X - f.X, v.Y - f.Y, v.Z - f.Z
    return (V(f.r00 * x + f.r10 * y + f.r20 * z, f.r01 * x + f.r11 * y + f.r21 * z, f.r02 * x + f.r12 * y + f.r22 * z))
  end
  return slow.PointToObjectSpace(...)
end
methods.VectorToWorldSpace = function(...)
  local f, v = ...
  if istype(CF, f) and istype(V, v) then
    local x, y, z = v.X, v.Y, v.Z
    return (V(f.r00 * x + f.r01 * y + f.r02 * z, f.r10 * x + f.r11 * y + f.r12 * z, f.r20 * x + f.r21 * y + f.r22 * z))
  end
  return slow.VectorToWorldSpace(...)
end
methods.VectorToObjectSpace = function(...)
  local f, v = ...
  if istype(CF, f) and istype(V, v) then
    local x, y, z = v.X, v.Y, v.Z
    return (V(f.r00 * x + f.r10 * y + f.r20 * z, f.r01 * x + f.r11 * y + f.r21 * z, f.r02 * x + f.r12 * y + f.r22 * z))
  end
  return slow.VectorToObjectSpace(...)
end
methods.GetComponents = function(...)
  local f = ...
  if istype(CF, f) then
    return f.X, f.Y, f.Z, f.r00, f.r01, f.r02, f.r10, f.r11, f.r12, f.r20, f.r21, f.r22
  end
  return slow.GetComponents(...)
end
methods.FuzzyEq = function(...)
  local a, b, epsilon = ...
  if epsilon == nil then epsilon = 1e-5 end
  if istype(CF, a) and istype(CF, b) and type(epsilon) == "number" then
    return within(epsilon, a.X - b.X, a.Y - b.Y, a.Z - b.Z) and within(epsilon, a.r00 - b.r00, a.r10 - b.r10, a.r20 - b.r20)
      and within(epsilon, a.r01 - b.r01, a.r11 - b.r11, a.r21 - b.r21)
      and within(epsilon, a.r02 - b.r02, a.r12 - b.r12, a.r22 - b.r22)
  end
  return slow.FuzzyEq(...)
end
for key, f in next, methods do name(f, key) end
methods.ToEulerAnglesXYZ = slow.ToEulerAnglesXYZ
methods.ToEulerAnglesYXZ = slow.ToEulerAnglesYXZ
methods.ToOrientation = slow.ToEulerAnglesYXZ
methods.ToAxisAngle = slow.ToAxisAngle
methods.Orthonormalize = slow.Orthonormalize
for _, pair in next, {{"inverse", "Inverse"}, {"lerp", "Lerp"}, {"toWorldSpace", "ToWorldSpace"},
                      {"toObjectSpace", "ToObjectSpace"}, {"pointToWorldSpace", "PointToWorldSpace"},
                      {"pointToObjectSpace", "PointToObjectSpace"}, {"vectorToWorldSpace", "VectorToWorldSpace"},
                      {"vectorToObjectSpace", "VectorToObjectSpace"}, {"components", "GetComponents"},
                      {"toEulerAnglesXYZ", "ToEulerAnglesXYZ"}, {"toEulerAnglesYXZ", "ToEulerAnglesYXZ"},
                      {"toAxisAngle", "ToAxisAngle"}} do
  methods[pair[1]] = methods[pair[2]]
end

local function numbers(...)
  local a, b, c = ...
  return type(a) == "number" and type(b) == "number" and type(c) == "number"
end

local CFrame = {}
CFrame.new = function(...)
  local count = select("#", ...)
  if count == 0 then return (CF(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)) end
  local a, b, c, d, e, f, g, h, i, j, k, l = ...
  if count == 1 then
    if istype(V, a) then return (CF(1, 0, 0, 0, 1, 0, 0, 0, 1, a.X, a.Y, a.Z)) end
  elseif count == 2 then
    if istype(V, a) and istype(V, b) then return (lookAt(a.X, a.Y, a.Z, b.X, b.Y, b.Z, 0, 1, 0)) end
  elseif count == 3 then
    if numbers(a, b, c) then return (CF(1, 0, 0, 0, 1, 0, 0, 0, 1, a, b, c)) end
  elseif count == 7 then
    if numbers(a, b, c) and numbers(d, e, f) and type(g) == "number" then
      local r0, r1, r2, r3, r4, r5, r6, r7, r8 = rotationOf(d, e, f, g)
      return (CF(r0, r1, r2, r3, r4, r5, r6, r7, r8, a, b, c))
    end
  elseif count == 12 then
    if numbers(a, b, c) and numbers(d, e, f) and numbers(g, h, i) and numbers(j, k, l) then
      return (CF(d, e, f, g, h, i, j, k, l, a, b, c))
    end
  end
  return slow.new(...)
end
local function optional(...)
  local v = ...
  return v == nil or type(v) == "number"
end
CFrame.Angles = function(...)
  local rx, ry, rz = ...
  if optional(rx) and optional(ry) and optional(rz) then return (eulerXYZ(rx or 0, ry or 0, rz or 0)) end
  return slow.Angles(...)
end
CFrame.fromEulerAnglesXYZ = CFrame.Angles
CFrame.fromEulerAnglesYXZ = function(...)
  local rx, ry, rz = ...
  if optional(rx) and optional(ry) and optional(rz) then return (eulerYXZ(rx or 0, ry or 0, rz or 0)) end
  return slow.fromEulerAnglesYXZ(...)
end
CFrame.fromOrientation = CFrame.fromEulerAnglesYXZ
CFrame.fromAxisAngle = function(...)
  local axis, angle = ...
  if istype(V, axis) and type(angle) == "number" then return (axisAngle(axis.X, axis.Y, axis.Z, angle)) end
  return slow.fromAxisAngle(...)
end
CFrame.lookAt = function(...)
  local eye, target, up = ...
  if istype(V, eye) and istype(V, target) then
    if select("#", ...) <= 2 then return (lookAt(eye.X, eye.Y, eye.Z, target.X, target.Y, target.Z, 0, 1, 0)) end
    if istype(V, up) then return (lookAt(eye.X, eye.Y, eye.Z, target.X, target.Y, target.Z, up.X, up.Y, up.Z)) end
  end
  return slow.lookAt(...)
end
CFrame.fromMatrix = function(...)
  local p, vx, vy, vz = ...
  local count = select("#", ...)
  if istype(V, p) and istype(V, vx) and istype(V, vy) then
    local zx, zy, zz
    if count >= 4 then
      if istype(V, vz) then zx, zy, zz = vz.X, vz.Y, vz.Z end
    else
      zx, zy, zz = cross(vx.X, vx.Y, vx.Z, vy.X, vy.Y, vy.Z)
      local sq = (zx * zx + zy * zy) + zz * zz
      if sq > 0 then
        local length = sqrt(sq)
        zx, zy, zz = zx / length, zy / length, zz / length
      else
        zx, zy, zz = 0, 0, 0
      end
    end
    if zx ~= nil then return (CF(vx.X, vy.X, zx, vx.Y, vy.Y, zy, vx.Z, vy.Z, zz, p.X, p.Y, p.Z)) end
  end
  return slow.fromMatrix(...)
end
for key, f in next, CFrame do name(f, key) end
CFrame.identity = CF(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)
return CFrame
)";

}  // namespace

void pushCFrame(lua_State* L, const CFrame& frame) { pushValue(L, TagCFrame, frame); }

CFrame checkCFrame(lua_State* L, int index) { return checkValue<CFrame>(L, index, TagCFrame); }

namespace datatypes {

void registerCFrame(lua_State* L) { runTypeChunk(L, kCFrameType, {cfSlow}, {"CFrame"}); }

}  // namespace datatypes

}  // namespace brivel
