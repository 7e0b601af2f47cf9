// Vector3, Vector2, UDim and UDim2.

#include <cmath>

#include "script/host/DataTypeSupport.h"
#include "script/host/DataTypes.h"
#include "script/vm/Vector.h"

namespace brivel {

namespace {

using namespace datatypes;

// Vector3's payload is the VM layer's native vector: three floats.
using Float3 = vm::Vector;

Vec3 widen(const Float3& f) { return {f.x, f.y, f.z}; }

// Reads a Vector3 operand of arithmetic, or a number (into `number`, `isNumber` set).
bool arithmeticOperand(lua_State* L, int index, Vec3& vector, double& number, bool& isNumber) {
    if (auto* f = to<Float3>(L, index, TagVector3)) {
        vector = widen(*f);
        isNumber = false;
        return true;
    }
    if (lua_type(L, index) == LUA_TNUMBER) {
        number = lua_tonumber(L, index);
        isNumber = true;
        return true;
    }
    return false;
}

[[noreturn]] void arithmeticError(lua_State* L, const char* op) {
    raise(L, std::string("attempt to perform arithmetic (") + op + ") on " + vm::typeName(L, 1) + " and " +
                 vm::typeName(L, 2));
}

// When the right operand is another type with its own handler of the event, that handler decides
// (so Vector3 * CFrame reports what CFrame's multiplication expects).
bool delegate(lua_State* L, const char* name) {
    if (lua_type(L, 2) != LUA_TUSERDATA || to<Float3>(L, 2, TagVector3) != nullptr) return false;
    if (!lua_getmetatable(L, 2)) return false;
    lua_getfield(L, -1, (std::string("__") + name).c_str());
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return false;
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    return true;
}

// Vector op vector, vector op number or number op vector, component by component.
template <class Op>
int v3_arith(lua_State* L, const char* name, bool allowNumbers, Op op) {
    Vec3 a, b;
    double na = 0, nb = 0;
    bool aNumber = false, bNumber = false;
    if (!arithmeticOperand(L, 1, a, na, aNumber) || !arithmeticOperand(L, 2, b, nb, bNumber) ||
        (aNumber && bNumber) || (!allowNumbers && (aNumber || bNumber))) {
        if (delegate(L, name)) return 1;
        arithmeticError(L, name);
    }
    if (aNumber) a = {na, na, na};
    if (bNumber) b = {nb, nb, nb};
    pushVector3(L, {op(a.x, b.x), op(a.y, b.y), op(a.z, b.z)});
    return 1;
}

int v3_add(lua_State* L) { return v3_arith(L, "add", false, [](double a, double b) { return a + b; }); }
int v3_sub(lua_State* L) { return v3_arith(L, "sub", false, [](double a, double b) { return a - b; }); }
int v3_mul(lua_State* L) { return v3_arith(L, "mul", true, [](double a, double b) { return a * b; }); }
int v3_div(lua_State* L) { return v3_arith(L, "div", true, [](double a, double b) { return a / b; }); }
int v3_idiv(lua_State* L) { return v3_arith(L, "idiv", true, [](double a, double b) { return std::floor(a / b); }); }

int v3_unm(lua_State* L) {
    Vec3 v = checkVector3(L, 1);
    pushVector3(L, -v);
    return 1;
}

int v3_eq(lua_State* L) {
    auto* a = to<Float3>(L, 1, TagVector3);
    auto* b = to<Float3>(L, 2, TagVector3);
    lua_pushboolean(L, a != nullptr && b != nullptr && a->x == b->x && a->y == b->y && a->z == b->z);
    return 1;
}

int v3_tostring(lua_State* L) {
    Vec3 v = checkVector3(L, 1);  // widened from the payload's floats, so narrowing back is exact
    std::string text = vm::vectorText({static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int v3_new(lua_State* L) {
    pushVector3(L, {vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0), vm::optNumber(L, 3, 0)});
    return 1;
}

int v3_index(lua_State* L) {
    Vec3 v = checkVector3(L, 1);
    std::string_view key = memberKey(L, 2);
    if (key.size() == 1) {
        switch (key[0]) {
        case 'X': case 'x': lua_pushnumber(L, v.x); return 1;
        case 'Y': case 'y': lua_pushnumber(L, v.y); return 1;
        case 'Z': case 'z': lua_pushnumber(L, v.z); return 1;
        default: break;
        }
    }
    if (key == "Magnitude") {
        lua_pushnumber(L, std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z));
        return 1;
    }
    if (key == "Unit") {
        pushVector3(L, v.normalized());
        return 1;
    }
    if (pushCachedMethod(L, 2)) return 1;
    memberError(L, key, "Vector3");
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

const luaL_Reg v3Methods[] = {{"Dot", v3_dot},     {"Cross", v3_cross}, {"Lerp", v3_lerp}, {"FuzzyEq", v3_fuzzy},
                              {"Abs", v3_abs},     {"Floor", v3_floor}, {"Ceil", v3_ceil}, {"Sign", v3_sign},
                              {"Min", v3_min},     {"Max", v3_max},     {"Angle", v3_angle}, {nullptr, nullptr}};
const luaL_Reg v3Meta[] = {{"__index", v3_index}, {"__add", v3_add},   {"__sub", v3_sub},
                           {"__mul", v3_mul},     {"__div", v3_div},   {"__idiv", v3_idiv},
                           {"__unm", v3_unm},     {"__eq", v3_eq},     {"__tostring", v3_tostring},
                           {nullptr, nullptr}};

// --- Vector2 ---

Vec2 checkVector2(lua_State* L, int index) { return *check<Vec2>(L, index, TagVector2); }

int v2_new(lua_State* L) {
    pushVector2(L, {vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0)});
    return 1;
}

int v2_index(lua_State* L) {
    Vec2 v = checkVector2(L, 1);
    std::string_view key = memberKey(L, 2);
    if (key.size() == 1) {
        switch (key[0]) {
        case 'X': case 'x': lua_pushnumber(L, v.x); return 1;
        case 'Y': case 'y': lua_pushnumber(L, v.y); return 1;
        default: break;
        }
    }
    if (key == "Magnitude") {
        lua_pushnumber(L, v.length());
        return 1;
    }
    if (key == "Unit") {
        pushVector2(L, v.normalized());
        return 1;
    }
    if (pushCachedMethod(L, 2)) return 1;
    memberError(L, key, "Vector2");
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

int v2_unm(lua_State* L) {
    pushVector2(L, -checkVector2(L, 1));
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

const luaL_Reg v2Methods[] = {{"Dot", v2_dot}, {"Cross", v2_cross}, {"Lerp", v2_lerp}, {"Abs", v2_abs}, {nullptr, nullptr}};
const luaL_Reg v2Meta[] = {{"__index", v2_index}, {"__add", v2_add}, {"__sub", v2_sub},
                           {"__mul", v2_mul},     {"__div", v2_div}, {"__unm", v2_unm},
                           {"__eq", equalValues<Vec2, TagVector2>}, {"__tostring", valueText<Vec2, TagVector2>}, {nullptr, nullptr}};

// --- UDim ---

UDim checkUDim(lua_State* L, int index) { return *check<UDim>(L, index, TagUDim); }

int udim_new(lua_State* L) {
    pushUDim(L, {vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0)});
    return 1;
}

int udim_index(lua_State* L) {
    UDim u = checkUDim(L, 1);
    std::string_view key = memberKey(L, 2);
    if (key == "Scale") {
        lua_pushnumber(L, u.scale);
        return 1;
    }
    if (key == "Offset") {
        lua_pushnumber(L, u.offset);
        return 1;
    }
    memberError(L, key, "UDim");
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

int udim_unm(lua_State* L) {
    UDim a = checkUDim(L, 1);
    pushUDim(L, {-a.scale, -a.offset});
    return 1;
}

const luaL_Reg udimMeta[] = {{"__index", udim_index}, {"__add", udim_add}, {"__sub", udim_sub}, {"__unm", udim_unm},
                             {"__eq", equalValues<UDim, TagUDim>}, {"__tostring", valueText<UDim, TagUDim>}, {nullptr, nullptr}};

// --- UDim2 ---

int udim2_new(lua_State* L) {
    if (to<UDim>(L, 1, TagUDim) != nullptr) {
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
    UDim2 u = checkUDim2(L, 1);
    std::string_view key = memberKey(L, 2);
    if (key == "X" || key == "Width") {
        pushUDim(L, u.x);
        return 1;
    }
    if (key == "Y" || key == "Height") {
        pushUDim(L, u.y);
        return 1;
    }
    if (pushCachedMethod(L, 2)) return 1;
    memberError(L, key, "UDim2");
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

int udim2_unm(lua_State* L) {
    UDim2 a = checkUDim2(L, 1);
    pushUDim2(L, {{-a.x.scale, -a.x.offset}, {-a.y.scale, -a.y.offset}});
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

const luaL_Reg udim2Methods[] = {{"Lerp", udim2_lerp}, {nullptr, nullptr}};
const luaL_Reg udim2Meta[] = {{"__index", udim2_index}, {"__add", udim2_add}, {"__sub", udim2_sub},
                              {"__unm", udim2_unm},     {"__eq", equalValues<UDim2, TagUDim2>}, {"__tostring", valueText<UDim2, TagUDim2>},
                              {nullptr, nullptr}};

}  // namespace

void pushVector3(lua_State* L, const Vec3& v) {
    push(L, TagVector3, Float3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
}

bool toVector3(lua_State* L, int index, Vec3& out) {
    auto* f = to<Float3>(L, index, TagVector3);
    if (f == nullptr) return false;
    out = widen(*f);
    return true;
}

Vec3 checkVector3(lua_State* L, int index) { return widen(*check<Float3>(L, index, TagVector3)); }

void pushVector2(lua_State* L, const Vec2& v) { push(L, TagVector2, v); }
void pushUDim(lua_State* L, const UDim& udim) { push(L, TagUDim, udim); }
void pushUDim2(lua_State* L, const UDim2& udim2) { push(L, TagUDim2, udim2); }
UDim2 checkUDim2(lua_State* L, int index) { return *check<UDim2>(L, index, TagUDim2); }

namespace datatypes {

void registerVectorTypes(lua_State* L) {
    makeMetatable(L, TagVector3, "Vector3", v3Meta, v3Methods);
    static const luaL_Reg v3Constructors[] = {{"new", v3_new}, {nullptr, nullptr}};
    setGlobalTable(L, "Vector3", v3Constructors, [](lua_State* S, int table) {
        const struct {
            const char* name;
            Vec3 value;
        } constants[] = {{"zero", {0, 0, 0}}, {"one", {1, 1, 1}}, {"xAxis", {1, 0, 0}}, {"yAxis", {0, 1, 0}}, {"zAxis", {0, 0, 1}}};
        for (const auto& constant : constants) {
            pushVector3(S, constant.value);
            lua_setfield(S, table, constant.name);
        }
    });

    makeMetatable(L, TagVector2, "Vector2", v2Meta, v2Methods);
    static const luaL_Reg v2Constructors[] = {{"new", v2_new}, {nullptr, nullptr}};
    setGlobalTable(L, "Vector2", v2Constructors, [](lua_State* S, int table) {
        const struct {
            const char* name;
            Vec2 value;
        } constants[] = {{"zero", {0, 0}}, {"one", {1, 1}}, {"xAxis", {1, 0}}, {"yAxis", {0, 1}}};
        for (const auto& constant : constants) {
            pushVector2(S, constant.value);
            lua_setfield(S, table, constant.name);
        }
    });

    makeMetatable(L, TagUDim, "UDim", udimMeta, nullptr);
    static const luaL_Reg udimConstructors[] = {{"new", udim_new}, {nullptr, nullptr}};
    setGlobalTable(L, "UDim", udimConstructors, nullptr);

    makeMetatable(L, TagUDim2, "UDim2", udim2Meta, udim2Methods);
    static const luaL_Reg udim2Constructors[] = {
        {"new", udim2_new}, {"fromScale", udim2_fromScale}, {"fromOffset", udim2_fromOffset}, {nullptr, nullptr}};
    setGlobalTable(L, "UDim2", udim2Constructors, nullptr);
}

}  // namespace datatypes

}  // namespace brivel
