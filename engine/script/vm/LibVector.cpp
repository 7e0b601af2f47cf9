// The native vector (Vector3) and the `vector` library. Arithmetic is done per component in single
// precision, as the vector type is three floats.

#include "script/vm/Vector.h"

#include <cmath>
#include <cstring>
#include <string>

#include "script/vm/Errors.h"
#include "script/vm/NumberText.h"
#include "script/vm/TaggedUserdata.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

void pushVector(lua_State* L, float x, float y, float z) { *newUserdata<Vector>(L, kVectorTag) = Vector{x, y, z}; }

const Vector* toVector(lua_State* L, int index) { return toUserdata<Vector>(L, index, kVectorTag); }

const Vector* checkVector(lua_State* L, int arg) {
    return static_cast<const Vector*>(checkTaggedUserdata(L, arg, kVectorTag));
}

std::string vectorText(const Vector& v) {
    return numberText(v.x) + ", " + numberText(v.y) + ", " + numberText(v.z);
}

namespace {

void pushValue(lua_State* L, const Vector& v) { pushVector(L, v.x, v.y, v.z); }

[[noreturn]] void arithmeticError(lua_State* L, const char* operation) {
    raiseError(L, std::string("attempt to perform arithmetic (") + operation + ") on " + typeName(L, 1) + " and " +
                      typeName(L, 2));
}

template <class Op>
int binary(lua_State* L, const char* operation, bool withNumbers, Op op) {
    const Vector* a = toVector(L, 1);
    const Vector* b = toVector(L, 2);
    if (a != nullptr && b != nullptr) {
        pushValue(L, Vector{op(a->x, b->x), op(a->y, b->y), op(a->z, b->z)});
        return 1;
    }
    if (withNumbers && a != nullptr && lua_type(L, 2) == LUA_TNUMBER) {
        auto n = static_cast<float>(lua_tonumber(L, 2));
        pushValue(L, Vector{op(a->x, n), op(a->y, n), op(a->z, n)});
        return 1;
    }
    if (withNumbers && b != nullptr && lua_type(L, 1) == LUA_TNUMBER) {
        auto n = static_cast<float>(lua_tonumber(L, 1));
        pushValue(L, Vector{op(n, b->x), op(n, b->y), op(n, b->z)});
        return 1;
    }
    arithmeticError(L, operation);
}

int vectorAdd(lua_State* L) {
    return binary(L, "add", false, [](float a, float b) { return a + b; });
}
int vectorSub(lua_State* L) {
    return binary(L, "sub", false, [](float a, float b) { return a - b; });
}
int vectorMul(lua_State* L) {
    return binary(L, "mul", true, [](float a, float b) { return a * b; });
}
int vectorDiv(lua_State* L) {
    return binary(L, "div", true, [](float a, float b) { return a / b; });
}
int vectorIdiv(lua_State* L) {
    return binary(L, "idiv", true, [](float a, float b) { return std::floor(a / b); });
}

int vectorUnm(lua_State* L) {
    const Vector* v = checkVector(L, 1);
    pushVector(L, -v->x, -v->y, -v->z);
    return 1;
}

int vectorEq(lua_State* L) {
    const Vector* a = toVector(L, 1);
    const Vector* b = toVector(L, 2);
    lua_pushboolean(L, a != nullptr && b != nullptr && a->x == b->x && a->y == b->y && a->z == b->z);
    return 1;
}

int vectorToString(lua_State* L) {
    std::string text = vectorText(*checkVector(L, 1));
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int vectorIndex(lua_State* L) {
    const Vector* v = checkVector(L, 1);
    size_t length = 0;
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    if (length == 1) {
        switch (key[0] | ' ') {
        case 'x': lua_pushnumber(L, v->x); return 1;
        case 'y': lua_pushnumber(L, v->y); return 1;
        case 'z': lua_pushnumber(L, v->z); return 1;
        default: break;
        }
    }
    std::string name = key != nullptr ? std::string(key, length) : typeName(L, 2);
    raiseError(L, "attempt to index vector with '" + name + "'");
}

// The `vector` library.

int vectorCreate(lua_State* L) {
    pushVector(L, static_cast<float>(checkNumber(L, 1)), static_cast<float>(checkNumber(L, 2)),
               static_cast<float>(optNumber(L, 3, 0)));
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
    pushValue(L, cross(*checkVector(L, 1), *checkVector(L, 2)));
    return 1;
}

int vectorDot(lua_State* L) {
    lua_pushnumber(L, dot(*checkVector(L, 1), *checkVector(L, 2)));
    return 1;
}

int vectorAngle(lua_State* L) {
    const Vector* a = checkVector(L, 1);
    const Vector* b = checkVector(L, 2);
    const Vector* axis = lua_isnoneornil(L, 3) ? nullptr : checkVector(L, 3);
    Vector c = cross(*a, *b);
    double sine = std::sqrt(static_cast<double>(dot(c, c)));
    double cosine = dot(*a, *b);
    double angle = std::atan2(sine, cosine);
    if (axis != nullptr && dot(c, *axis) < 0.0f) angle = -angle;
    lua_pushnumber(L, angle);
    return 1;
}

template <class Op>
int perComponent(lua_State* L, Op op) {
    const Vector* v = checkVector(L, 1);
    pushVector(L, op(v->x), op(v->y), op(v->z));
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
    const Vector* v = checkVector(L, 1);
    const Vector* low = checkVector(L, 2);
    const Vector* high = checkVector(L, 3);
    if (!(low->x <= high->x)) raiseArgumentError(L, 3, "max.x must be greater than or equal to min.x");
    if (!(low->y <= high->y)) raiseArgumentError(L, 3, "max.y must be greater than or equal to min.y");
    if (!(low->z <= high->z)) raiseArgumentError(L, 3, "max.z must be greater than or equal to min.z");
    auto clamp = [](float c, float a, float b) { return c < a ? a : (c > b ? b : c); };
    pushVector(L, clamp(v->x, low->x, high->x), clamp(v->y, low->y, high->y), clamp(v->z, low->z, high->z));
    return 1;
}

template <bool Greater>
int extreme(lua_State* L) {
    Vector result = *checkVector(L, 1);
    for (int i = 2, count = lua_gettop(L); i <= count; ++i) {
        const Vector* v = checkVector(L, i);
        auto better = [](float candidate, float current) { return Greater ? candidate > current : candidate < current; };
        if (better(v->x, result.x)) result.x = v->x;
        if (better(v->y, result.y)) result.y = v->y;
        if (better(v->z, result.z)) result.z = v->z;
    }
    pushValue(L, result);
    return 1;
}

int vectorLerp(lua_State* L) {
    const Vector* a = checkVector(L, 1);
    const Vector* b = checkVector(L, 2);
    auto t = static_cast<float>(checkNumber(L, 3));
    auto lerp = [t](float from, float to) { return t == 1.0f ? to : from + (to - from) * t; };
    pushVector(L, lerp(a->x, b->x), lerp(a->y, b->y), lerp(a->z, b->z));
    return 1;
}

}  // namespace

void openVectorLibrary(lua_State* L) {
    lua_newtable(L);
    const luaL_Reg metamethods[] = {{"__add", vectorAdd},  {"__sub", vectorSub},   {"__mul", vectorMul},
                                    {"__div", vectorDiv},  {"__idiv", vectorIdiv}, {"__unm", vectorUnm},
                                    {"__eq", vectorEq},    {"__tostring", vectorToString},
                                    {"__index", vectorIndex}, {nullptr, nullptr}};
    for (const luaL_Reg* entry = metamethods; entry->name != nullptr; ++entry) {
        lua_pushcfunction(L, entry->func);
        lua_setfield(L, -2, entry->name);
    }
    lua_pushliteral(L, "Vector3");
    lua_setfield(L, -2, "__type");
    lua_pushliteral(L, "The metatable is locked");
    lua_setfield(L, -2, "__metatable");
    setUserdataMetatable(L, kVectorTag);

    const luaL_Reg functions[] = {{"create", vectorCreate},   {"magnitude", vectorMagnitude},
                                  {"normalize", vectorNormalize}, {"cross", vectorCross},
                                  {"dot", vectorDot},         {"angle", vectorAngle},
                                  {"floor", vectorFloor},     {"ceil", vectorCeil},
                                  {"abs", vectorAbs},         {"sign", vectorSign},
                                  {"clamp", vectorClamp},     {"max", extreme<true>},
                                  {"min", extreme<false>},    {"lerp", vectorLerp},
                                  {nullptr, nullptr}};
    lua_newtable(L);
    int library = lua_gettop(L);
    registerFunctions(L, library, functions);
    pushVector(L, 0, 0, 0);
    lua_setfield(L, library, "zero");
    pushVector(L, 1, 1, 1);
    lua_setfield(L, library, "one");
    lua_setglobal(L, "vector");
}

}  // namespace brivel::vm
