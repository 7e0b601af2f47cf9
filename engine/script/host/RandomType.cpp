// Random: a seedable MT19937-64 generator with uniform real, uniform integer and unit-vector draws.

#include <bit>
#include <chrono>
#include <cmath>
#include <random>

#include "script/host/DataTypeSupport.h"
#include "script/host/DataTypes.h"

namespace brivel {

namespace {

using namespace datatypes;

// The standard library's mt19937_64 is exactly MT19937-64 (312 words, the published constants and
// seeding), and a plain value, so a clone is a copy.
using Generator = std::mt19937_64;

Generator& checkRandom(lua_State* L, int index) { return *check<Generator>(L, index, TagRandom); }

// A seed or bound truncated toward zero to 64 bits; out of range and NaN give -2^63, as C's
// conversion of such a value does on this hardware.
int64_t truncateOrMin(double value) {
    if (!(value >= -0x1p63 && value < 0x1p63)) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// An output as a double in [0, 1]: converted to the nearest double, then scaled by 2^-64.
double unitDouble(Generator& generator) { return static_cast<double>(generator()) * 0x1p-64; }

int rnd_new(lua_State* L) {
    int64_t seed;
    if (!lua_isnoneornil(L, 1)) {
        seed = truncateOrMin(vm::checkNumber(L, 1));
    } else {
        seed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    push(L, TagRandom, Generator(static_cast<uint64_t>(seed)));
    return 1;
}

int rnd_number(lua_State* L) {
    Generator& generator = checkRandom(L, 1);
    double min = vm::optNumber(L, 2, 0), max = vm::optNumber(L, 3, 1);
    lua_pushnumber(L, unitDouble(generator) * (max - min) + min);
    return 1;
}

int rnd_integer(lua_State* L) {
    Generator& generator = checkRandom(L, 1);
    int64_t min = truncateOrMin(vm::checkNumber(L, 2));
    int64_t max = truncateOrMin(vm::checkNumber(L, 3));
    if (max < min) vm::raiseRaw(L, vm::scriptPosition(L) + "invalid argument #2 to 'NextInteger' (interval is empty)");
    uint64_t range = static_cast<uint64_t>(max) - static_cast<uint64_t>(min) + 1;
    if (range == 1) {
        lua_pushnumber(L, static_cast<double>(min));
        return 1;
    }
    uint64_t draw;
    if (range == 0) {
        draw = generator();  // the whole 64-bit range
    } else {
        int bits = std::has_single_bit(range) ? std::countr_zero(range) : std::bit_width(range);
        uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        do {
            draw = generator() & mask;
        } while (draw >= range);
    }
    lua_pushnumber(L, static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(min) + draw)));
    return 1;
}

// Standard normal values by the polar method; the second value of a pair is kept for the next draw.
struct NormalSource {
    Generator& generator;
    bool cached = false;
    double cache = 0;

    double next() {
        if (cached) {
            cached = false;
            return cache;
        }
        double a, b, s;
        do {
            a = 2 * unitDouble(generator) - 1;
            b = 2 * unitDouble(generator) - 1;
            s = a * a + b * b;
        } while (s > 1 || s == 0);
        double f = std::sqrt(-2 * std::log(s) / s);
        cache = b * f;
        cached = true;
        return a * f;
    }
};

int rnd_unit(lua_State* L) {
    NormalSource normal{checkRandom(L, 1)};
    double x = normal.next();
    double y = normal.next();
    double z = normal.next();
    double q = (x * x + y * y) + z * z;
    if (q > 0) {
        double length = std::sqrt(q);
        pushVector3(L, {x / length, y / length, z / length});
    } else {
        pushVector3(L, {1, 0, 0});
    }
    return 1;
}

int rnd_clone(lua_State* L) {
    Generator copy = checkRandom(L, 1);
    push(L, TagRandom, copy);
    return 1;
}

int rnd_index(lua_State* L) {
    std::string_view key = memberKey(L, 2);
    if (pushCachedMethod(L, 2)) return 1;
    memberError(L, key, "Random");
}

const luaL_Reg rndMethods[] = {{"NextNumber", rnd_number}, {"NextInteger", rnd_integer},
                               {"NextUnitVector", rnd_unit}, {"Clone", rnd_clone}, {nullptr, nullptr}};
const luaL_Reg rndMeta[] = {{"__index", rnd_index}, {nullptr, nullptr}};
const luaL_Reg rndConstructors[] = {{"new", rnd_new}, {nullptr, nullptr}};

}  // namespace

namespace datatypes {

void registerRandom(lua_State* L) {
    static_assert(std::is_trivially_copyable_v<Generator>, "Random payloads are copied and never destroyed");
    makeMetatable(L, TagRandom, "Random", rndMeta, rndMethods);
    setGlobalTable(L, "Random", rndConstructors, nullptr);
}

}  // namespace datatypes

}  // namespace brivel
