#include "script/host/DataTypes.h"

#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "script/host/DataTypeSupport.h"
#include "script/host/LuaVM.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Chunks.h"
#include "script/vm/Readonly.h"

namespace brivel {

namespace datatypes {

namespace {

// The names a userdata type answers `:` calls with, and the owner its member error names; one per
// tag for the whole process, set by the first host that registers the type.
struct NamecallNames {
    const char* owner = nullptr;
    std::vector<std::string_view> names;
};

std::mutex namecallNamesMutex;
std::array<NamecallNames, kUserdataTagCount> namecallNamesByTag;

const NamecallNames* namecallNames(int tag, const char* owner, std::initializer_list<const char*> names,
                                   const luaL_Reg* methods) {
    std::lock_guard lock(namecallNamesMutex);
    NamecallNames& entry = namecallNamesByTag[static_cast<size_t>(tag)];
    if (entry.owner == nullptr) {
        entry.owner = owner;
        for (const char* name : names) entry.names.emplace_back(name);
        for (const luaL_Reg* method = methods; method != nullptr && method->name != nullptr; ++method) {
            entry.names.emplace_back(method->name);
        }
    }
    return &entry;
}

void checkNames(lua_State* L, void*, std::string_view name, const void* context) {
    const auto* names = static_cast<const NamecallNames*>(context);
    for (std::string_view method : names->names) {
        if (method == name) return;
    }
    memberError(L, name, names->owner);
}

}  // namespace

void makeMetatable(lua_State* L, int tag, const char* typeName, const luaL_Reg* metamethods, const luaL_Reg* methods) {
    lua_newtable(L);
    lua_newtable(L);  // methods
    for (const luaL_Reg* method = methods; method != nullptr && method->name != nullptr; ++method) {
        vm::nameFunction(method->func, method->name);
        lua_pushcfunction(L, method->func);
        lua_setfield(L, -2, method->name);
    }
    for (const luaL_Reg* entry = metamethods; entry->name != nullptr; ++entry) {
        vm::nameFunction(entry->func, entry->name);
        lua_pushvalue(L, -1);
        lua_pushcclosure(L, entry->func, 1);
        lua_setfield(L, -3, entry->name);
    }
    lua_pop(L, 1);
    finishMetatable(L, tag, typeName);
    if (methods != nullptr) vm::setUserdataNamecall(L, tag, checkNames, namecallNames(tag, typeName, {}, methods));
}

void addNamecallCheck(lua_State* L, int tag, std::initializer_list<const char*> methods, const char* owner) {
    vm::setUserdataNamecall(L, tag, checkNames, namecallNames(tag, owner, methods, nullptr));
}

void runTypeChunk(lua_State* L, const char* source, std::initializer_list<const luaL_Reg*> slow,
                  std::initializer_list<const char*> globals) {
    for (const luaL_Reg* functions : slow) {
        lua_newtable(L);
        for (const luaL_Reg* entry = functions; entry->name != nullptr; ++entry) {
            vm::nameFunction(entry->func, entry->name);
            lua_pushcfunction(L, entry->func);
            lua_setfield(L, -2, entry->name);
        }
    }
    int count = static_cast<int>(globals.size());
    vm::runValueTypeChunk(L, source, static_cast<int>(slow.size()), count);
    int first = lua_gettop(L) - count + 1;
    vm::pushSharedGlobals(L);
    int index = first;
    for (const char* name : globals) {
        vm::pushReadonlyProxy(L, index++);
        lua_setfield(L, -2, name);
    }
    lua_settop(L, first - 1);
}

void setGlobalTable(lua_State* L, const char* name, const luaL_Reg* functions, void (*constants)(lua_State* L, int table)) {
    lua_newtable(L);
    int table = lua_gettop(L);
    for (const luaL_Reg* entry = functions; entry != nullptr && entry->name != nullptr; ++entry) {
        vm::nameFunction(entry->func, entry->name);
        lua_pushcfunction(L, entry->func);
        lua_setfield(L, table, entry->name);
    }
    if (constants != nullptr) constants(L, table);
    vm::pushSharedGlobals(L);
    vm::pushReadonlyProxy(L, table);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
}

std::string_view memberKey(lua_State* L, int index) {
    int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) vm::raiseTypeError(L, index, "string");
    size_t length = 0;
    const char* key = lua_tolstring(L, index, &length);
    // Looking a key up hashes it whole.
    vm::chargeWork(L, length * kByteWork);
    return {key, length};
}

bool pushCachedMethod(lua_State* L, int keyIndex) {
    lua_pushvalue(L, keyIndex);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

void memberError(lua_State* L, std::string_view key, std::string_view owner) {
    raise(L, std::string(key) + " is not a valid member of " + std::string(owner));
}


}  // namespace datatypes

namespace {

using namespace datatypes;

// The bridge's pushers and readers of the data-type kinds.
void pushVector2Value(lua_State* L, const Value& value) { pushVector2(L, value.get<Vec2>()); }
void pushVector3Value(lua_State* L, const Value& value) { pushVector3(L, value.get<Vec3>()); }
void pushCFrameValue(lua_State* L, const Value& value) { pushCFrame(L, value.get<CFrame>()); }
void pushColor3Value(lua_State* L, const Value& value) { pushColor3(L, value.get<Color3>()); }
void pushBrickColorValue(lua_State* L, const Value& value) { pushBrickColor(L, value.get<BrickColorValue>().number); }
void pushUDimValue(lua_State* L, const Value& value) { pushUDim(L, value.get<UDim>()); }
void pushUDim2Value(lua_State* L, const Value& value) { pushUDim2(L, value.get<UDim2>()); }

Value readVector3(lua_State* L, int index) {
    Vec3 v;
    toVector3(L, index, v);
    return Value(v);
}
Value readVector2(lua_State* L, int index) { return Value(*toValue<Vec2>(L, index, TagVector2)); }
Value readCFrame(lua_State* L, int index) { return Value(*toValue<CFrame>(L, index, TagCFrame)); }
Value readColor3(lua_State* L, int index) { return Value(*toValue<Color3>(L, index, TagColor3)); }
Value readBrickColor(lua_State* L, int index) { return Value(BrickColorValue{*to<int32_t>(L, index, TagBrickColor)}); }
Value readUDim(lua_State* L, int index) { return Value(*toValue<UDim>(L, index, TagUDim)); }
Value readUDim2(lua_State* L, int index) { return Value(*toValue<UDim2>(L, index, TagUDim2)); }

}  // namespace

void registerDatatypes(LuaVM& host) {
    lua_State* L = host.state;
    int top = lua_gettop(L);
    registerDtor<RaycastParamsUD>(L, TagRaycastParams);
    registerDtor<RaycastResultUD>(L, TagRaycastResult);
    registerVectorTypes(L);
    registerCFrame(L);
    registerColorTypes(L);
    registerEnumTypes(L);
    registerRecordTypes(L);
    registerRandom(L);

    host.setValuePusher(ValueType::Vector2, pushVector2Value);
    host.setValuePusher(ValueType::Vector3, pushVector3Value);
    host.setValuePusher(ValueType::CFrame, pushCFrameValue);
    host.setValuePusher(ValueType::Color3, pushColor3Value);
    host.setValuePusher(ValueType::BrickColor, pushBrickColorValue);
    host.setValuePusher(ValueType::UDim, pushUDimValue);
    host.setValuePusher(ValueType::UDim2, pushUDim2Value);
    host.setValueReader(TagVector3, readVector3);
    host.setValueReader(TagVector2, readVector2);
    host.setValueReader(TagCFrame, readCFrame);
    host.setValueReader(TagColor3, readColor3);
    host.setValueReader(TagBrickColor, readBrickColor);
    host.setValueReader(TagUDim, readUDim);
    host.setValueReader(TagUDim2, readUDim2);
    lua_settop(L, top);
}

}  // namespace brivel
