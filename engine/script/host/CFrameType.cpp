// CFrame: constructors, members, operators and methods over the engine's frame mathematics.

#include <cmath>

#include "script/host/DataTypeSupport.h"
#include "script/host/DataTypes.h"

namespace brivel {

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
    const CFrame& f = *check<CFrame>(L, 1, TagCFrame);
    std::string_view key = memberKey(L, 2);
    switch (key.size()) {
    case 1:
        switch (key[0]) {
        case 'p': pushVector3(L, f.position); return 1;
        case 'X': case 'x': lua_pushnumber(L, f.position.x); return 1;
        case 'Y': case 'y': lua_pushnumber(L, f.position.y); return 1;
        case 'Z': case 'z': lua_pushnumber(L, f.position.z); return 1;
        default: break;
        }
        break;
    case 7:
        if (key == "XVector") { pushVector3(L, f.rotation.column(0)); return 1; }
        if (key == "YVector") { pushVector3(L, f.rotation.column(1)); return 1; }
        if (key == "ZVector") { pushVector3(L, f.rotation.column(2)); return 1; }
        break;
    case 8:
        if (key == "Position") { pushVector3(L, f.position); return 1; }
        if (key == "UpVector" || key == "upVector") { pushVector3(L, f.rotation.column(1)); return 1; }
        if (key == "Rotation") { pushCFrame(L, CFrame{f.rotation, {}}); return 1; }
        break;
    case 10:
        if (key == "LookVector" || key == "lookVector") { pushVector3(L, -f.rotation.column(2)); return 1; }
        break;
    case 11:
        if (key == "RightVector" || key == "rightVector") { pushVector3(L, f.rotation.column(0)); return 1; }
        break;
    default: break;
    }
    if (pushCachedMethod(L, 2)) return 1;
    memberError(L, key, "CFrame");
}

int cf_mul(lua_State* L) {
    const CFrame& a = *check<CFrame>(L, 1, TagCFrame);
    if (auto* b = to<CFrame>(L, 2, TagCFrame)) {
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
    const CFrame& a = *check<CFrame>(L, 1, TagCFrame);
    Vec3 v = checkVector3(L, 2);
    pushCFrame(L, CFrame{a.rotation, a.position + v});
    return 1;
}

int cf_sub(lua_State* L) {
    const CFrame& a = *check<CFrame>(L, 1, TagCFrame);
    Vec3 v = checkVector3(L, 2);
    pushCFrame(L, CFrame{a.rotation, a.position - v});
    return 1;
}

int cf_tostring(lua_State* L) {
    std::string text = check<CFrame>(L, 1, TagCFrame)->toString();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

const CFrame& self(lua_State* L) { return *check<CFrame>(L, 1, TagCFrame); }

int cf_inverse(lua_State* L) {
    pushCFrame(L, self(L).inverse());
    return 1;
}

int cf_lerp(lua_State* L) {
    const CFrame& a = self(L);
    const CFrame& goal = *check<CFrame>(L, 2, TagCFrame);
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
    for (int i = 2; i <= count + 1; ++i) pushCFrame(L, base * *check<CFrame>(L, i, TagCFrame));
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
    const CFrame& f = self(L);
    pushVector3(L, f.pointToWorldSpace(checkVector3(L, 2)));
    return 1;
}

int cf_ptobject(lua_State* L) {
    const CFrame& f = self(L);
    pushVector3(L, f.pointToObjectSpace(checkVector3(L, 2)));
    return 1;
}

int cf_vecworld(lua_State* L) {
    const CFrame& f = self(L);
    pushVector3(L, f.vectorToWorldSpace(checkVector3(L, 2)));
    return 1;
}

int cf_vecobject(lua_State* L) {
    const CFrame& f = self(L);
    pushVector3(L, f.vectorToObjectSpace(checkVector3(L, 2)));
    return 1;
}

int cf_components(lua_State* L) {
    const CFrame& f = self(L);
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
    const CFrame& a = self(L);
    const CFrame& b = *check<CFrame>(L, 2, TagCFrame);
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

const luaL_Reg cfMethods[] = {{"Inverse", cf_inverse},
                              {"inverse", cf_inverse},
                              {"Lerp", cf_lerp},
                              {"lerp", cf_lerp},
                              {"ToWorldSpace", cf_toworld},
                              {"toWorldSpace", cf_toworld},
                              {"ToObjectSpace", cf_toobject},
                              {"toObjectSpace", cf_toobject},
                              {"PointToWorldSpace", cf_ptworld},
                              {"pointToWorldSpace", cf_ptworld},
                              {"PointToObjectSpace", cf_ptobject},
                              {"pointToObjectSpace", cf_ptobject},
                              {"VectorToWorldSpace", cf_vecworld},
                              {"vectorToWorldSpace", cf_vecworld},
                              {"VectorToObjectSpace", cf_vecobject},
                              {"vectorToObjectSpace", cf_vecobject},
                              {"GetComponents", cf_components},
                              {"components", cf_components},
                              {"ToEulerAnglesXYZ", cf_eulerxyz},
                              {"toEulerAnglesXYZ", cf_eulerxyz},
                              {"ToEulerAnglesYXZ", cf_euleryxz},
                              {"toEulerAnglesYXZ", cf_euleryxz},
                              {"ToOrientation", cf_euleryxz},
                              {"ToAxisAngle", cf_axis},
                              {"toAxisAngle", cf_axis},
                              {"Orthonormalize", cf_ortho},
                              {"FuzzyEq", cf_fuzzy},
                              {nullptr, nullptr}};
const luaL_Reg cfMeta[] = {{"__index", cf_index}, {"__mul", cf_mul}, {"__add", cf_add},       {"__sub", cf_sub},
                           {"__eq", equalValues<CFrame, TagCFrame>},       {"__tostring", cf_tostring}, {nullptr, nullptr}};
const luaL_Reg cfConstructors[] = {{"new", cf_new},
                                   {"Angles", cf_angles},
                                   {"fromEulerAnglesXYZ", cf_angles},
                                   {"fromEulerAnglesYXZ", cf_yxz},
                                   {"fromOrientation", cf_yxz},
                                   {"fromAxisAngle", cf_axisangle},
                                   {"lookAt", cf_lookat},
                                   {"fromMatrix", cf_frommatrix},
                                   {nullptr, nullptr}};

}  // namespace

void pushCFrame(lua_State* L, const CFrame& frame) { push(L, TagCFrame, frame); }

CFrame checkCFrame(lua_State* L, int index) { return *check<CFrame>(L, index, TagCFrame); }

namespace datatypes {

void registerCFrame(lua_State* L) {
    makeMetatable(L, TagCFrame, "CFrame", cfMeta, cfMethods);
    setGlobalTable(L, "CFrame", cfConstructors, [](lua_State* S, int table) {
        pushCFrame(S, CFrame{});
        lua_setfield(S, table, "identity");
    });
}

}  // namespace datatypes

}  // namespace brivel
