// Math library: Luau's additions.

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <initializer_list>

#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

// The classic permutation of improved gradient noise.
const unsigned char kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

int perm(int i) { return kPermutation[i & 255]; }

float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

float lerp(float t, float a, float b) { return a + t * (b - a); }

float grad(int hash, float x, float y, float z) {
    int h = hash & 15;
    float u = h < 8 ? x : y;
    float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

float gradientNoise(float x, float y, float z) {
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    // The lattice cell modulo 256, taken before the conversion so that no float is out of int range.
    int X = static_cast<int>(std::fmod(fx, 256.0f)) & 255, Y = static_cast<int>(std::fmod(fy, 256.0f)) & 255,
        Z = static_cast<int>(std::fmod(fz, 256.0f)) & 255;
    x -= fx;
    y -= fy;
    z -= fz;
    float u = fade(x), v = fade(y), w = fade(z);
    int A = perm(X) + Y, AA = perm(A) + Z, AB = perm(A + 1) + Z;
    int B = perm(X + 1) + Y, BA = perm(B) + Z, BB = perm(B + 1) + Z;
    return lerp(w,
                lerp(v, lerp(u, grad(perm(AA), x, y, z), grad(perm(BA), x - 1, y, z)),
                     lerp(u, grad(perm(AB), x, y - 1, z), grad(perm(BB), x - 1, y - 1, z))),
                lerp(v, lerp(u, grad(perm(AA + 1), x, y, z - 1), grad(perm(BA + 1), x - 1, y, z - 1)),
                     lerp(u, grad(perm(AB + 1), x, y - 1, z - 1), grad(perm(BB + 1), x - 1, y - 1, z - 1))));
}

int mathNoise(lua_State* L) {
    double x = checkNumber(L, 1);
    double y = optNumber(L, 2, 0);
    double z = optNumber(L, 3, 0);
    // Noise is computed in floats; what a float cannot hold gives 0.
    auto fits = [](double v) { return std::fabs(v) <= static_cast<double>(FLT_MAX); };
    if (!fits(x) || !fits(y) || !fits(z)) {
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, gradientNoise(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
    return 1;
}

int mathClamp(lua_State* L) {
    double value = checkNumber(L, 1);
    double low = checkNumber(L, 2);
    double high = checkNumber(L, 3);
    if (!(low <= high)) raiseArgumentError(L, 3, "max must be greater than or equal to min");
    lua_pushnumber(L, value < low ? low : (value > high ? high : value));
    return 1;
}

int mathSign(lua_State* L) {
    double value = checkNumber(L, 1);
    lua_pushnumber(L, value > 0 ? 1 : (value < 0 ? -1 : 0));
    return 1;
}

int mathRound(lua_State* L) {
    lua_pushnumber(L, std::round(checkNumber(L, 1)));
    return 1;
}

constexpr double kPi = 3.14159265358979323846;

int mathDeg(lua_State* L) {
    lua_pushnumber(L, checkNumber(L, 1) * (180.0 / kPi));
    return 1;
}

int mathRad(lua_State* L) {
    lua_pushnumber(L, checkNumber(L, 1) * (kPi / 180.0));
    return 1;
}

int mathLog(lua_State* L) {
    double value = checkNumber(L, 1);
    if (lua_isnoneornil(L, 2)) {
        lua_pushnumber(L, std::log(value));
        return 1;
    }
    double base = checkNumber(L, 2);
    if (base == 2.0) {
        lua_pushnumber(L, std::log2(value));
    } else if (base == 10.0) {
        lua_pushnumber(L, std::log10(value));
    } else {
        lua_pushnumber(L, std::log(value) / std::log(base));
    }
    return 1;
}

// max and min as Luau compares: the first argument is kept unless a later one is strictly greater
// (smaller), so a NaN or a zero of either sign in front stays. Each argument is converted.
int mathMax(lua_State* L) {
    chargeValues(L, lua_gettop(L), kStepWork);
    double result = checkNumber(L, 1);
    for (int i = 2, count = lua_gettop(L); i <= count; ++i) {
        double value = checkNumber(L, i);
        if (value > result) result = value;
    }
    lua_pushnumber(L, result);
    return 1;
}

int mathMin(lua_State* L) {
    chargeValues(L, lua_gettop(L), kStepWork);
    double result = checkNumber(L, 1);
    for (int i = 2, count = lua_gettop(L); i <= count; ++i) {
        double value = checkNumber(L, i);
        if (value < result) result = value;
    }
    lua_pushnumber(L, result);
    return 1;
}

// math.random: the PCG32 generator, drawn as Luau draws from it.
uint32_t pcg32(uint64_t& state) {
    uint64_t old = state;
    state = old * 6364136223846793005ull + (105 | 1);
    auto shifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    auto rotation = static_cast<uint32_t>(old >> 59u);
    return (shifted >> rotation) | (shifted << ((-static_cast<int32_t>(rotation)) & 31));
}

void seedRandom(uint64_t& state, uint64_t seed) {
    state = 0;
    pcg32(state);
    state += seed;
    pcg32(state);
}

int mathRandom(lua_State* L) {
    uint64_t& state = internalsOf(L).randomState;
    switch (lua_gettop(L)) {
    case 0: {
        uint32_t low = pcg32(state);
        uint32_t high = pcg32(state);
        lua_pushnumber(L, std::ldexp(static_cast<double>(low | (static_cast<uint64_t>(high) << 32)), -64));
        return 1;
    }
    case 1: {
        int upper = checkIntOrMin(L, 1);
        if (upper < 1) raiseArgumentError(L, 1, "interval is empty");
        uint64_t x = static_cast<uint64_t>(upper) * pcg32(state);
        lua_pushnumber(L, static_cast<double>(1 + static_cast<int>(x >> 32)));
        return 1;
    }
    case 2: {
        int lower = checkIntOrMin(L, 1);
        int upper = checkIntOrMin(L, 2);
        if (lower > upper) raiseArgumentError(L, 2, "interval is empty");
        uint32_t span = static_cast<uint32_t>(upper) - static_cast<uint32_t>(lower);
        if (span >= UINT32_MAX) raiseArgumentError(L, 2, "interval is too large");
        uint64_t x = static_cast<uint64_t>(span + 1) * pcg32(state);
        lua_pushnumber(L, static_cast<double>(static_cast<int>(lower + static_cast<int64_t>(x >> 32))));
        return 1;
    }
    default: raiseError(L, "wrong number of arguments");
    }
}

int mathRandomseed(lua_State* L) {
    seedRandom(internalsOf(L).randomState, static_cast<uint64_t>(static_cast<int64_t>(checkIntOrMin(L, 1))));
    return 0;
}

// The usual number arguments stay in compiled traces; anything else goes to the C functions. deg and
// rad multiply by the same constants as LuaJIT's own (written in Lua, which they replace) and Luau's.
const char* const kFastPaths = R"(
local floor, ceil, slow, type, select = ...
local fast = {}
fast.deg = function(...)
  local x = ...
  if type(x) == "number" then return x * 57.295779513082323 end
  return slow.deg(...)
end
fast.rad = function(...)
  local x = ...
  if type(x) == "number" then return x * 0.017453292519943295 end
  return slow.rad(...)
end
fast.clamp = function(...)
  local x, low, high = ...
  if type(x) == "number" and type(low) == "number" and type(high) == "number" and low <= high then
    if x < low then return low end
    if x > high then return high end
    return x
  end
  return slow.clamp(...)
end
fast.sign = function(...)
  local x = ...
  if type(x) == "number" then
    if x > 0 then return 1 end
    if x < 0 then return -1 end
    return 0
  end
  return slow.sign(...)
end
fast.round = function(...)
  local x = ...
  if type(x) == "number" then
    if x >= 0 then
      local f = floor(x)
      if x - f >= 0.5 then return f + 1 end
      return f
    end
    local c = ceil(x)
    if c - x >= 0.5 then return c - 1 end
    return c
  end
  return slow.round(...)
end
fast.max = function(...)
  local a, b = ...
  if type(a) == "number" and type(b) == "number" and select("#", ...) == 2 then
    if b > a then return b end
    return a
  end
  return slow.max(...)
end
fast.min = function(...)
  local a, b = ...
  if type(a) == "number" and type(b) == "number" and select("#", ...) == 2 then
    if b < a then return b end
    return a
  end
  return slow.min(...)
end
return fast
)";

}  // namespace

void openMathLibrary(lua_State* L) {
    // Each state draws its own sequence until the script seeds it.
    auto seed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(L)) ^ static_cast<uint64_t>(std::time(nullptr)) ^
                static_cast<uint64_t>(std::clock());
    seedRandom(internalsOf(L).randomState, seed);
    lua_getglobal(L, "math");
    const luaL_Reg functions[] = {{"noise", mathNoise}, {"clamp", mathClamp}, {"sign", mathSign},
                                  {"round", mathRound}, {"log", mathLog},     {"max", mathMax},
                                  {"min", mathMin},     {"random", mathRandom}, {"randomseed", mathRandomseed},
                                  {"deg", mathDeg},     {"rad", mathRad},       {nullptr, nullptr}};
    int library = lua_gettop(L);
    registerFunctions(L, library, functions);
    lua_pushnil(L);
    lua_setfield(L, library, "mod");

    lua_getfield(L, library, "floor");
    lua_getfield(L, library, "ceil");
    const std::initializer_list<const char*> fast = {"clamp", "sign", "round", "max", "min", "deg", "rad"};
    lua_newtable(L);
    for (const char* name : fast) {
        lua_getfield(L, library, name);
        lua_setfield(L, -2, name);
    }
    lua_getglobal(L, "type");
    lua_getglobal(L, "select");
    runHelperChunk(L, kFastPaths, 5, 1);
    // The C functions, which the fast paths tail-call, stand for them on the stack.
    replaceWithHelpers(L, library, lua_gettop(L), fast);
    lua_pop(L, 2);
}

}  // namespace brivel::vm
