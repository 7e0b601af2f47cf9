// The value bridge: engine values to Luau values and back, instance identity, interned enum items.

#include <cmath>

#include <lua.hpp>

#include "core/Enums.h"
#include "core/Instance.h"
#include "script/host/Binding.h"
#include "script/host/LuaVM.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Errors.h"
#include "script/vm/MemoryGrace.h"
#include "script/vm/TaggedUserdata.h"
#include "script/vm/ValueTypes.h"

namespace brivel {

extern const char kInstanceCacheKey;
const char kInstanceCacheKey = 0;

namespace {

const char kEnumItemCacheKey = 0;

constexpr int kMaxTableDepth = 32;
const char* const kTableDepthError = "tables cannot be cyclic or nested more than 32 levels";

int absoluteIndex(lua_State* L, int index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

}  // namespace

void LuaVM::setValuePusher(ValueType type, PushValueFn push) { pushers_[static_cast<size_t>(type)] = push; }

void LuaVM::setValueReader(int tag, ReadValueFn read) {
    if (tag > 0 && tag < kUserdataTagCount) readers_[static_cast<size_t>(tag)] = read;
}

void LuaVM::pushValue(lua_State* L, const Value& value) {
    lua_checkstack(L, 4);
    switch (value.type()) {
    case ValueType::Nil: lua_pushnil(L); return;
    case ValueType::Boolean: lua_pushboolean(L, value.get<bool>()); return;
    case ValueType::Number: lua_pushnumber(L, value.get<double>()); return;
    case ValueType::String: {
        const std::string& text = value.get<std::string>();
        lua_pushlstring(L, text.data(), text.size());
        return;
    }
    case ValueType::Instance: pushInstance(L, value.asInstance()); return;
    case ValueType::EnumItem: {
        const EnumValue& item = value.get<EnumValue>();
        pushEnumItem(L, item.type, item.value);
        return;
    }
    case ValueType::Table: {
        const auto& table = value.get<std::shared_ptr<ValueTable>>();
        if (table) {
            pushTable(L, *table);
        } else {
            lua_pushnil(L);
        }
        return;
    }
    default: break;
    }
    PushValueFn push = pushers_[static_cast<size_t>(value.type())];
    if (push != nullptr) {
        push(L, value);
    } else {
        lua_pushnil(L);
    }
}

void LuaVM::pushTable(lua_State* L, const ValueTable& table) {
    lua_createtable(L, 0, static_cast<int>(table.entries.size()));
    for (const auto& [key, value] : table.entries) {
        // Keys Luau cannot store (nil, NaN) are left out.
        if (key.isNil() || (key.type() == ValueType::Number && std::isnan(key.get<double>()))) continue;
        pushValue(L, key);
        pushValue(L, value);
        lua_rawset(L, -3);
    }
}

Value LuaVM::toValue(lua_State* L, int index, int depth) {
    Value out;
    std::string error;
    if (!convert(L, index, depth, out, error)) raise(L, error);
    return out;
}

Value LuaVM::toValue(lua_State* L, int index, ConversionWork& work) {
    Value out;
    std::string error;
    if (!convert(L, index, 0, out, error, &work)) raise(L, error);
    return out;
}

bool LuaVM::tryToValue(lua_State* L, int index, Value& out, std::string& error) {
    return convert(L, index, 0, out, error);
}

bool LuaVM::convert(lua_State* L, int index, int depth, Value& out, std::string& error, ConversionWork* work) {
    index = absoluteIndex(L, index);
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: out = Value(lua_toboolean(L, index) != 0); return true;
    case LUA_TNUMBER: out = Value(static_cast<double>(lua_tonumber(L, index))); return true;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        out = Value(std::string(text, length));
        if (work) work->bytes += length;
        return true;
    }
    case LUA_TTABLE: {
        if (depth > kMaxTableDepth) {
            error = kTableDepthError;
            return false;
        }
        auto table = std::make_shared<ValueTable>();
        lua_checkstack(L, 4);
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            Value key;
            if (!convert(L, -2, depth + 1, key, error, work)) {
                lua_pop(L, 2);
                return false;
            }
            if (key.isNil()) {
                lua_pop(L, 1);
                continue;
            }
            Value item;
            if (!convert(L, -1, depth + 1, item, error, work)) {
                lua_pop(L, 2);
                return false;
            }
            table->entries.emplace_back(std::move(key), std::move(item));
            lua_pop(L, 1);
        }
        if (work) work->entries += table->entries.size();
        out = Value(std::move(table));
        return true;
    }
    case LUA_TUSERDATA: {
        int tag = vm::userdataTag(L, index);
        if (tag == TagInstance) {
            out = Value(toInstance(L, index));
        } else if (tag == TagEnumItem) {
            auto* item = vm::toUserdata<EnumItemUD>(L, index, TagEnumItem);
            out = Value(EnumValue{item->type, item->value});
        } else if (tag > 0 && tag < kUserdataTagCount && readers_[static_cast<size_t>(tag)] != nullptr) {
            out = readers_[static_cast<size_t>(tag)](L, index);
        } else {
            out = Value();
        }
        return true;
    }
    case vm::kValueTypeKind: {
        int tag = vm::valueTypeTag(L, index);
        out = tag > 0 && tag < kUserdataTagCount && readers_[static_cast<size_t>(tag)] != nullptr
                  ? readers_[static_cast<size_t>(tag)](L, index)
                  : Value();
        return true;
    }
    default: out = Value(); return true;
    }
}

void LuaVM::pushInstance(lua_State* L, const std::shared_ptr<Instance>& instance) {
    if (!instance) {
        lua_pushnil(L);
        return;
    }
    lua_checkstack(L, 4);
    lua_pushlightuserdata(L, const_cast<char*>(&kInstanceCacheKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, instance.get());
    lua_rawget(L, -2);
    auto* cached = vm::toUserdata<InstanceUD>(L, -1, TagInstance);
    if (cached != nullptr && cached->instance == instance) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    vm::newUserdata<InstanceUD>(L, TagInstance, InstanceUD{instance});
    lua_pushlightuserdata(L, instance.get());
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

std::shared_ptr<Instance> LuaVM::toInstance(lua_State* L, int index) {
    auto* held = vm::toUserdata<InstanceUD>(L, index, TagInstance);
    return held != nullptr ? held->instance : nullptr;
}

std::shared_ptr<Instance> LuaVM::checkInstance(lua_State* L, int index) {
    auto* held = vm::toUserdata<InstanceUD>(L, index, TagInstance);
    if (held == nullptr) vm::raiseTypeError(L, index, "Instance");
    return held->instance;
}

void LuaVM::pushEnumItem(lua_State* L, const EnumType* type, int value) {
    const EnumItemInfo* item = type != nullptr ? type->byValue(value) : nullptr;
    if (item == nullptr) {
        lua_pushnil(L);
        return;
    }
    EnumItemUD made{type, item->value};
    pushInterned(L, &kEnumItemCacheKey, item, [](lua_State* S, const void* context) {
        vm::newUserdata<EnumItemUD>(S, TagEnumItem, *static_cast<const EnumItemUD*>(context));
    }, &made);
}

void LuaVM::pushSignal(lua_State* L, const std::shared_ptr<Instance>& owner, Signal* signal, const std::string& name) {
    vm::newUserdata<SignalUD>(L, TagSignal, SignalUD{owner, signal, name});
}

std::shared_ptr<LuaVM::FnRef> LuaVM::refFunction(lua_State* L, int index) {
    vm::MemoryGrace grace(*vm_);
    lua_pushvalue(L, index);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<FnRef>(this, alive, ref);
}

void LuaVM::pushRef(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

void pushInterned(lua_State* L, const void* cacheKey, const void* address, void (*make)(lua_State* L, const void* context),
                  const void* context) {
    lua_checkstack(L, 4);
    lua_pushlightuserdata(L, const_cast<void*>(cacheKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<void*>(cacheKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, const_cast<void*>(address));
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        make(L, context);
        lua_pushlightuserdata(L, const_cast<void*>(address));
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

void finishMetatable(lua_State* L, int tag, const char* typeName) {
    lua_pushstring(L, typeName);
    lua_setfield(L, -2, "__type");
    lua_pushliteral(L, "The metatable is locked");
    lua_setfield(L, -2, "__metatable");
    vm::setUserdataMetatable(L, tag);
}

void raise(lua_State* L, const std::string& message) { vm::raiseError(L, message); }

const char* argString(lua_State* L, int n) { return textArgument(L, n).data(); }

std::string_view textArgument(lua_State* L, int n) {
    std::string_view text = vm::checkString(L, n);
    vm::chargeWork(L, text.size() * kByteWork);
    return text;
}

size_t valueWork(const Value& value) {
    switch (value.type()) {
    case ValueType::String: return value.get<std::string>().size() * kByteWork;
    case ValueType::Table: {
        const auto& table = value.get<std::shared_ptr<ValueTable>>();
        if (!table) return 0;
        size_t work = table->entries.size() * kStepWork;
        for (const auto& [key, item] : table->entries) work += valueWork(key) + valueWork(item);
        return work;
    }
    default: return 0;
    }
}

// A number, a boolean or an object converts in the call's own time: nothing to charge.
Value argumentValue(lua_State* L, int index) {
    LuaVM::ConversionWork work;
    Value value = LuaVM::from(L)->toValue(L, index, work);
    size_t units = work.entries * kStepWork + work.bytes * kByteWork;
    if (units != 0) vm::chargeWork(L, units);
    return value;
}

void pushResultValue(lua_State* L, const Value& value) {
    LuaVM::from(L)->pushValue(L, value);
    size_t units = valueWork(value);
    if (units != 0) vm::chargeWork(L, units);
}

}  // namespace brivel
