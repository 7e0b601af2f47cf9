// Color3 and BrickColor.

#include <chrono>
#include <random>

#include "core/BrickColor.h"
#include "core/NumberConversion.h"
#include "script/host/DataTypeSupport.h"
#include "script/host/DataTypes.h"
#include "script/host/WorkBudget.h"

namespace brivel {

namespace {

using namespace datatypes;

Color3 checkColor3(lua_State* L, int index) { return checkValue<Color3>(L, index, TagColor3); }

int c3_new(lua_State* L) {
    pushColor3(L, {vm::optNumber(L, 1, 0), vm::optNumber(L, 2, 0), vm::optNumber(L, 3, 0)});
    return 1;
}

int c3_rgb(lua_State* L) {
    pushColor3(L, {vm::optNumber(L, 1, 0) / 255, vm::optNumber(L, 2, 0) / 255, vm::optNumber(L, 3, 0) / 255});
    return 1;
}

int c3_hsv(lua_State* L) {
    double h = vm::checkNumber(L, 1), s = vm::checkNumber(L, 2), v = vm::checkNumber(L, 3);
    pushColor3(L, Color3::fromHSV(h, s, v));
    return 1;
}

int c3_hex(lua_State* L) {
    std::string_view text = vm::checkString(L, 1);
    Color3 color;
    if (!Color3::fromHex(text, color)) raise(L, "Unable to convert characters to hex value");
    pushColor3(L, color);
    return 1;
}

int c3_tohsv(lua_State* L) {
    double h, s, v;
    checkColor3(L, 1).toHSV(h, s, v);
    lua_pushnumber(L, h);
    lua_pushnumber(L, s);
    lua_pushnumber(L, v);
    return 3;
}

int c3_lerp(lua_State* L) {
    Color3 a = checkColor3(L, 1), b = checkColor3(L, 2);
    double t = vm::checkNumber(L, 3);
    pushColor3(L, {(b.r - a.r) * t + a.r, (b.g - a.g) * t + a.g, (b.b - a.b) * t + a.b});
    return 1;
}

int c3_tohex(lua_State* L) {
    std::string text = checkColor3(L, 1).toHex();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int c3_index(lua_State* L) {
    checkColor3(L, 1);
    memberError(L, memberKey(L, 2), "Color3");
}

// The C functions under the names their errors give; the Lua-written type calls them for whatever
// its fast paths leave.
const luaL_Reg c3Slow[] = {{"new", c3_new},         {"fromRGB", c3_rgb},   {"fromHSV", c3_hsv},
                           {"fromHex", c3_hex},     {"ToHSV", c3_tohsv},   {"toHSV", c3_tohsv},
                           {"Lerp", c3_lerp},       {"ToHex", c3_tohex},   {"__index", c3_index},
                           {"__tostring", valueText<Color3, TagColor3>}, {nullptr, nullptr}};

// The type: R, G and B are its fields (r, g and b are read through __index); Lerp and the
// constructors that take numbers are Lua-written, the rest C.
const char* const kColor3Type = R"(
local kit, slow = ...
local name = kit.name
local type, rawequal, next = kit.lib.type, kit.lib.rawequal, kit.lib.next
local istype = kit.ffi.istype
local C, record
local methods = {}
local mt = {}
mt.__index = function(...)
  local c, k = ...
  if k == "r" then return c.R end
  if k == "g" then return c.G end
  if k == "b" then return c.B end
  local method = methods[k]
  if method ~= nil then return method end
  return slow.__index(c, k)
end
mt.__eq = function(...)
  local a, b = ...
  return rawequal(a, b) or (istype(C, a) and istype(C, b) and a.R == b.R and a.G == b.G and a.B == b.B)
end
mt.__tostring = slow.__tostring
C, record = kit.define(5, "Color3", "const double R, G, B;", mt)
record.namecall = kit.methodCheck(methods, "Color3")
methods.Lerp = function(...)
  local a, b, t = ...
  if istype(C, a) and istype(C, b) and type(t) == "number" then
    return (C((b.R - a.R) * t + a.R, (b.G - a.G) * t + a.G, (b.B - a.B) * t + a.B))
  end
  return slow.Lerp(...)
end
name(methods.Lerp, "Lerp")
methods.ToHSV = slow.ToHSV
methods.ToHex = slow.ToHex

local function optional(...)
  local v = ...
  return v == nil or type(v) == "number"
end
local Color3 = {}
Color3.new = function(...)
  local r, g, b = ...
  if optional(r) and optional(g) and optional(b) then return (C(r or 0, g or 0, b or 0)) end
  return slow.new(...)
end
Color3.fromRGB = function(...)
  local r, g, b = ...
  if optional(r) and optional(g) and optional(b) then return (C((r or 0) / 255, (g or 0) / 255, (b or 0) / 255)) end
  return slow.fromRGB(...)
end
for key, f in next, Color3 do name(f, key) end
Color3.fromHSV = slow.fromHSV
Color3.fromHex = slow.fromHex
Color3.toHSV = slow.toHSV
return Color3
)";

// --- BrickColor ---

const BrickColorInfo& entryOf(lua_State* L, int index) {
    return *BrickColors::byNumber(*check<int32_t>(L, index, TagBrickColor));
}

// The palette is searched entry by entry, by name or by distance.
void chargePaletteSearch(lua_State* L) { vm::chargeWork(L, BrickColors::palette().size() * kStepWork); }

int bc_new(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) {
        chargePaletteSearch(L);
        const BrickColorInfo* entry = BrickColors::byName(textArgument(L, 1));
        pushBrickColor(L, entry != nullptr ? entry->number : 194);
    } else if (auto* color = toValue<Color3>(L, 1, TagColor3)) {
        chargePaletteSearch(L);
        pushBrickColor(L, BrickColors::nearest(*color)->number);
    } else if (lua_gettop(L) >= 3) {
        Color3 components{vm::checkNumber(L, 1), vm::checkNumber(L, 2), vm::checkNumber(L, 3)};
        chargePaletteSearch(L);
        pushBrickColor(L, BrickColors::nearest(components)->number);
    } else {
        int number = saturatingTruncate<int32_t>(vm::optNumber(L, 1, 194));
        pushBrickColor(L, BrickColors::byNumber(number)->number);
    }
    return 1;
}

int bc_random(lua_State* L) {
    static std::mt19937 generator(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()));
    const auto& palette = BrickColors::palette();
    pushBrickColor(L, palette[generator() % palette.size()].number);
    return 1;
}

int bc_palette(lua_State* L) {
    double index = vm::checkNumber(L, 1);
    const auto& palette = BrickColors::palette();
    int64_t position = saturatingTruncate<int64_t>(index);
    if (position < 0 || position >= static_cast<int64_t>(palette.size())) {
        raise(L, "palette index out of range");
    }
    pushBrickColor(L, palette[static_cast<size_t>(position)].number);
    return 1;
}

int bc_named(lua_State* L) {
    chargePaletteSearch(L);
    const BrickColorInfo* entry = BrickColors::byName(lua_tostring(L, lua_upvalueindex(1)));
    pushBrickColor(L, entry != nullptr ? entry->number : 194);
    return 1;
}

int bc_index(lua_State* L) {
    int32_t number = *check<int32_t>(L, 1, TagBrickColor);
    const BrickColorInfo& entry = *BrickColors::byNumber(number);
    std::string_view key = memberKey(L, 2);
    if (key == "r") {
        lua_pushnumber(L, entry.color.r);
    } else if (key == "g") {
        lua_pushnumber(L, entry.color.g);
    } else if (key == "b") {
        lua_pushnumber(L, entry.color.b);
    } else if (key == "Name") {
        lua_pushlstring(L, entry.name.data(), entry.name.size());
    } else if (key == "Color") {
        pushColor3(L, entry.color);
    } else if (key == "Number") {
        lua_pushnumber(L, number);
    } else {
        memberError(L, key, "BrickColor");
    }
    return 1;
}

int bc_tostring(lua_State* L) {
    const std::string& name = entryOf(L, 1).name;
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

const luaL_Reg bcMeta[] = {{"__index", bc_index}, {"__eq", equalValues<int32_t, TagBrickColor>}, {"__tostring", bc_tostring}, {nullptr, nullptr}};
const luaL_Reg bcConstructors[] = {{"new", bc_new}, {"Random", bc_random}, {"palette", bc_palette}, {nullptr, nullptr}};

}  // namespace

void pushColor3(lua_State* L, const Color3& color) { pushValue(L, TagColor3, color); }
void pushBrickColor(lua_State* L, int number) { push(L, TagBrickColor, static_cast<int32_t>(number)); }

namespace datatypes {

void registerColorTypes(lua_State* L) {
    runTypeChunk(L, kColor3Type, {c3Slow}, {"Color3"});

    makeMetatable(L, TagBrickColor, "BrickColor", bcMeta, nullptr);
    setGlobalTable(L, "BrickColor", bcConstructors, [](lua_State* S, int table) {
        const char* const shortcuts[][2] = {{"White", "White"},          {"Black", "Black"},
                                            {"Red", "Bright red"},       {"Blue", "Bright blue"},
                                            {"Green", "Dark green"},     {"Yellow", "Bright yellow"},
                                            {"Gray", "Medium stone grey"}, {"DarkGray", "Dark stone grey"}};
        for (const auto& shortcut : shortcuts) {
            lua_pushstring(S, shortcut[1]);
            lua_pushcclosure(S, bc_named, 1);
            lua_setfield(S, table, shortcut[0]);
        }
    });
}

}  // namespace datatypes

}  // namespace brivel
