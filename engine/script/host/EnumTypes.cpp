// The enum values: the root bound to the global Enum, the enum types and their items.

#include "core/Enums.h"
#include "script/host/DataTypeSupport.h"
#include "script/host/DataTypes.h"
#include "script/host/LuaVM.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Chunks.h"

namespace brivel {

namespace {

using namespace datatypes;

const char kEnumTypeCacheKey = 0;

struct EnumRootUD {
    int32_t unused = 0;
};

// A new array of the enum types, or of the items of one type, in catalogue order.
int enumroot_getenums(lua_State* L) {
    const auto& all = Enums::all();
    lua_createtable(L, static_cast<int>(all.size()), 0);
    int i = 0;
    for (const EnumType* type : all) {
        pushEnumType(L, type);
        lua_rawseti(L, -2, ++i);
    }
    vm::chargeWork(L, all.size() * kPushObjectWork);
    return 1;
}

int enumroot_index(lua_State* L) {
    std::string_view key = memberKey(L, 2);
    if (key == "GetEnums") {
        lua_pushcfunction(L, enumroot_getenums);
        return 1;
    }
    if (const EnumType* type = Enums::find(key)) {
        pushEnumType(L, type);
        return 1;
    }
    memberError(L, key, "\"Enum\"");
}

int enumroot_tostring(lua_State* L) {
    lua_pushliteral(L, "Enums");
    return 1;
}

const EnumType* checkEnumType(lua_State* L, int index) { return *check<const EnumType*>(L, index, TagEnum); }

int enumtype_items(lua_State* L) {
    const EnumType* type = checkEnumType(L, 1);
    lua_createtable(L, static_cast<int>(type->items.size()), 0);
    int i = 0;
    for (const EnumItemInfo& item : type->items) {
        LuaVM::pushEnumItem(L, type, item.value);
        lua_rawseti(L, -2, ++i);
    }
    vm::chargeWork(L, type->items.size() * kPushObjectWork);
    return 1;
}

int enumtype_index(lua_State* L) {
    const EnumType* type = checkEnumType(L, 1);
    std::string_view key = memberKey(L, 2);
    if (key == "GetEnumItems") {
        lua_pushcfunction(L, enumtype_items);
        return 1;
    }
    if (const EnumItemInfo* item = type->byName(key)) {
        LuaVM::pushEnumItem(L, type, item->value);
        return 1;
    }
    // The type's own name, where no item takes the key.
    if (key == "Name") {
        lua_pushlstring(L, type->name.data(), type->name.size());
        return 1;
    }
    memberError(L, key, "\"Enum." + type->name + "\"");
}

int enumtype_tostring(lua_State* L) {
    const std::string& name = checkEnumType(L, 1)->name;
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

const EnumItemUD& checkItem(lua_State* L, int index) { return *check<EnumItemUD>(L, index, TagEnumItem); }

int enumitem_isa(lua_State* L) {
    const EnumItemUD& item = checkItem(L, 1);
    std::string_view name = vm::checkString(L, 2);
    lua_pushboolean(L, name == item.type->name);
    return 1;
}

int enumitem_index(lua_State* L) {
    const EnumItemUD& item = checkItem(L, 1);
    std::string_view key = memberKey(L, 2);
    if (key == "IsA") {
        lua_pushcfunction(L, enumitem_isa);
    } else if (key == "Name") {
        const std::string& name = item.type->byValue(item.value)->name;
        lua_pushlstring(L, name.data(), name.size());
    } else if (key == "Value") {
        lua_pushnumber(L, item.value);
    } else if (key == "EnumType") {
        pushEnumType(L, item.type);
    } else {
        memberError(L, key, "EnumItem");
    }
    return 1;
}

int enumitem_tostring(lua_State* L) {
    const EnumItemUD& item = checkItem(L, 1);
    std::string text = "Enum." + item.type->name + "." + item.type->byValue(item.value)->name;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

const luaL_Reg rootMeta[] = {{"__index", enumroot_index}, {"__tostring", enumroot_tostring}, {nullptr, nullptr}};
const luaL_Reg typeMeta[] = {{"__index", enumtype_index}, {"__tostring", enumtype_tostring}, {nullptr, nullptr}};
const luaL_Reg itemMeta[] = {{"__index", enumitem_index}, {"__tostring", enumitem_tostring}, {nullptr, nullptr}};

}  // namespace

bool toEnumItem(lua_State* L, int index, EnumValue& out) {
    auto* item = to<EnumItemUD>(L, index, TagEnumItem);
    if (item == nullptr) return false;
    out = EnumValue{item->type, item->value};
    return true;
}

void pushEnumType(lua_State* L, const EnumType* type) {
    if (type == nullptr) {
        lua_pushnil(L);
        return;
    }
    pushInterned(L, &kEnumTypeCacheKey, type, [](lua_State* S, const void* context) {
        push(S, TagEnum, static_cast<const EnumType*>(context));
    }, type);
}

namespace datatypes {

void registerEnumTypes(lua_State* L) {
    vm::nameFunction(enumroot_getenums, "GetEnums");
    vm::nameFunction(enumtype_items, "GetEnumItems");
    vm::nameFunction(enumitem_isa, "IsA");
    makeMetatable(L, TagEnums, "Enums", rootMeta, nullptr);
    addNamecallCheck(L, TagEnums, {"GetEnums"}, "Enum");
    makeMetatable(L, TagEnum, "Enum", typeMeta, nullptr);
    addNamecallCheck(L, TagEnum, {"GetEnumItems"}, "Enum");
    makeMetatable(L, TagEnumItem, "EnumItem", itemMeta, nullptr);
    addNamecallCheck(L, TagEnumItem, {"IsA"}, "EnumItem");
    vm::pushSharedGlobals(L);
    push(L, TagEnums, EnumRootUD{});
    lua_setfield(L, -2, "Enum");
    lua_pop(L, 1);
}

}  // namespace datatypes

}  // namespace brivel
