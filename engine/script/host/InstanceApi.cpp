// The Instance userdata: member reads and writes in the catalogue's terms, and the method registry.

#include "script/host/InstanceApi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <lua.hpp>

#include "core/ClassRegistry.h"
#include "script/host/DataTypeSupport.h"
#include "script/host/HttpMethods.h"
#include "script/host/RemoteMethods.h"
#include "script/host/ServiceMethods.h"
#include "script/host/WorkBudget.h"
#include "script/host/WorldMethods.h"
#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/TaggedUserdata.h"
#include "script/vm/Threads.h"

namespace brivel {

namespace {

// Lets the maps be searched by string_view without making a string.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

using MemberMap = std::unordered_map<std::string, lua_CFunction, NameHash, std::equal_to<>>;
using Registry = std::unordered_map<std::string, MemberMap, NameHash, std::equal_to<>>;

// Class name to member name to function; filled once, read by every host of the process.
Registry& methodRegistry() {
    static Registry registry = [] {
        Registry made;
        made.max_load_factor(1.0f);
        return made;
    }();
    return registry;
}

// Methods that may be resumed with an error; their script functions raise it at the call.
std::unordered_set<lua_CFunction>& yieldingRegistry() {
    static std::unordered_set<lua_CFunction> functions;
    return functions;
}

Instance& checkedInstance(lua_State* L) {
    auto* held = vm::toUserdata<InstanceUD>(L, 1, TagInstance);
    if (held == nullptr) vm::raiseTypeError(L, 1, "Instance");
    return *held->instance;
}

[[noreturn]] void unknownMember(lua_State* L, std::string_view key, const Instance& instance) {
    raise(L, std::string(key) + " is not a valid member of " + instance.className() + " \"" + fullName(L, instance) +
                 "\"");
}

// Pushes the state's one function value for a method (upvalue 1 of inst_index caches them).
void pushMethod(lua_State* L, lua_CFunction function) {
    void* key = reinterpret_cast<void*>(function);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    if (yieldingRegistry().contains(function)) {
        vm::pushYieldingFunction(L, function);
    } else {
        lua_pushcfunction(L, function);
    }
    vm::setPublicFunction(L, -1);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, lua_upvalueindex(1));
}

}  // namespace

namespace {
// Bumped whenever the registry changes, which invalidates every memo of findMethodMemo.
std::atomic<uint64_t> registryGeneration{1};
}  // namespace

void methods(const char* className, std::initializer_list<std::pair<const char*, lua_CFunction>> entries) {
    registryGeneration.fetch_add(1, std::memory_order_relaxed);
    MemberMap& members = methodRegistry()[std::string(className)];
    members.max_load_factor(1.0f);
    for (const auto& [name, function] : entries) {
        members[name] = function;
        vm::nameFunction(function, name);
    }
}

void yieldingMethods(const char* className, std::initializer_list<std::pair<const char*, lua_CFunction>> entries) {
    methods(className, entries);
    for (const auto& entry : entries) yieldingRegistry().insert(entry.second);
}

int pushInstanceList(lua_State* L, std::span<const std::shared_ptr<Instance>> list) {
    lua_createtable(L, static_cast<int>(list.size()), 0);
    int index = 1;
    for (const std::shared_ptr<Instance>& item : list) {
        LuaVM::pushInstance(L, item);
        lua_rawseti(L, -2, index++);
    }
    vm::chargeWork(L, list.size() * kPushObjectWork);
    return 1;
}

size_t ancestryWork(const Instance* instance) {
    size_t levels = 0;
    for (const Instance* a = instance; a != nullptr; a = a->parentRaw()) ++levels;
    return levels * kStepWork;
}

std::string fullName(lua_State* L, const Instance& instance) {
    std::string name = instance.getFullName();
    // Every level of the walk adds at least its dot.
    vm::chargeWork(L, name.size() * kStepWork);
    return name;
}

lua_CFunction findMethod(const ClassInfo* info, std::string_view name) {
    const Registry& registry = methodRegistry();
    for (; info != nullptr; info = info->base) {
        auto members = registry.find(info->name);
        if (members == registry.end()) continue;
        auto found = members->second.find(name);
        if (found != members->second.end()) return found->second;
    }
    return nullptr;
}

namespace {

// findMethod remembered by class and name: a `:` call checks its method and then reads it, and a
// script calls the same few methods over and over. A name is known by the address of its text (the
// script's interned string), confirmed by comparing the text itself.
lua_CFunction findMethodMemo(const ClassInfo* info, std::string_view name) {
    struct Entry {
        const ClassInfo* info = nullptr;
        uint64_t generation = 0;
        lua_CFunction method = nullptr;
        std::string name;
    };
    thread_local std::array<Entry, 256> memo;
    size_t slot = ((reinterpret_cast<uintptr_t>(info) >> 4) ^ (reinterpret_cast<uintptr_t>(name.data()) >> 3)) & 255;
    Entry& entry = memo[slot];
    uint64_t generation = registryGeneration.load(std::memory_order_relaxed);
    if (entry.info == info && entry.generation == generation && entry.name == name) return entry.method;
    entry.method = findMethod(info, name);
    entry.info = info;
    entry.generation = generation;
    entry.name.assign(name);
    return entry.method;
}

}  // namespace

bool isCallbackMember(const Instance& instance, std::string_view name) {
    if (name == "OnInvoke") return instance.classInfo().isA("BindableFunction");
    if (name == "OnServerInvoke" || name == "OnClientInvoke") return instance.classInfo().isA("RemoteFunction");
    return false;
}

void selfError(lua_State* L, const char* typeName) {
    raise(L, std::string("Expected ':' not '.' calling member function (self is not a ") + typeName + ")");
}

void requireContext(lua_State* L, ContextKind needed, const char* message) {
    if (LuaVM::from(L)->context != needed) raise(L, message);
}

InvokeHandler makeInvokeHandler(lua_State* L, int index) {
    LuaVM* host = LuaVM::from(L);
    std::shared_ptr<LuaVM::FnRef> function = host->refFunction(L, index);
    std::shared_ptr<ScriptState> record = host->currentScript(L);
    return [host, function, record](const std::vector<Value>& args, InvokeReply reply) {
        if (!*function->alive || (record && !record->alive)) {
            if (reply) reply(false, {}, "callback is no longer running");
            return;
        }
        host->callAsync(function->ref, record, args,
                        [reply = std::move(reply)](bool ok, std::vector<Value> results, std::string error) {
                            if (reply) reply(ok, std::move(results), std::move(error));
                        });
    };
}

int inst_index(lua_State* L) {
    Instance& instance = checkedInstance(L);
    std::string_view key = datatypes::memberKey(L, 2);
    const ClassInfo& info = instance.classInfo();
    if (const PropertyInfo* property = info.findProperty(key)) {
        Value value = property->getter(instance);
        pushResultValue(L, value);
        return 1;
    }
    if (lua_CFunction method = findMethodMemo(&info, key)) {
        pushMethod(L, method);
        return 1;
    }
    if (const EventInfo* event = info.findEvent(key)) {
        if (key == "OnServerEvent") requireContext(L, ContextKind::Server, "OnServerEvent can only be used on the server");
        if (key == "OnClientEvent") requireContext(L, ContextKind::Client, "OnClientEvent can only be used on the client");
        Signal& signal = event->accessor(instance);
        LuaVM::pushSignal(L, instance.shared_from_this(), &signal, std::string(key));
        return 1;
    }
    if (isCallbackMember(instance, key)) {
        raise(L, std::string(key) + " is a callback member of " + instance.className() +
                     "; you can only set the callback value, get is not available");
    }
    if (std::shared_ptr<Instance> child = childNamed(L, instance, key)) {
        LuaVM::pushInstance(L, child);
        return 1;
    }
    unknownMember(L, key, instance);
}

int inst_newindex(lua_State* L) {
    Instance& instance = checkedInstance(L);
    std::string_view key = datatypes::memberKey(L, 2);
    if (isCallbackMember(instance, key)) {
        if (key == "OnServerInvoke") requireContext(L, ContextKind::Server, "OnServerInvoke can only be set on the server");
        if (key == "OnClientInvoke") requireContext(L, ContextKind::Client, "OnClientInvoke can only be set on the client");
        InvokeHandler handler;
        if (!lua_isnil(L, 3)) {
            if (lua_type(L, 3) != LUA_TFUNCTION) vm::raiseTypeError(L, 3, "function");
            handler = makeInvokeHandler(L, 3);
        }
        if (key == "OnInvoke") {
            static_cast<BindableFunction&>(instance).onInvoke = std::move(handler);
        } else if (key == "OnServerInvoke") {
            static_cast<RemoteFunction&>(instance).serverInvoke = std::move(handler);
        } else {
            static_cast<RemoteFunction&>(instance).clientInvoke = std::move(handler);
        }
        return 0;
    }
    const PropertyInfo* property = instance.classInfo().findProperty(key);
    if (property == nullptr) unknownMember(L, key, instance);
    if (!property->setter || property->scriptReadOnly)
        raise(L, "Unable to assign property " + std::string(key) + ". Property is read only");
    Value value = argumentValue(L, 3);
    if (key != "Parent") {
        guarded(L, [&] { instance.setProperty(key, value); });
        vm::chargeWork(L, kSetWork);
        return 0;
    }
    // A move walks up from the old parent and from the new one; one with descendants moves them all,
    // and reads the clock once done.
    const Instance* before = instance.parentRaw();
    size_t work = kMoveWork + ancestryWork(before) + ancestryWork(value.asInstance().get());
    bool subtree = !instance.children().empty();
    guarded(L, [&] { instance.setProperty(key, value); });
    if (subtree) {
        vm::budgetTick(L);
    } else if (instance.parentRaw() != before) {
        vm::chargeWork(L, work);
    }
    return 0;
}

// The check before a `:` call (see the lowering's method calls): only methods can be called so;
// a property, event, callback member or child raises the unknown-member error.
void inst_namecall(lua_State* L, void* payload, std::string_view name, const void*) {
    const Instance& instance = *static_cast<InstanceUD*>(payload)->instance;
    if (findMethodMemo(&instance.classInfo(), name) == nullptr) unknownMember(L, name, instance);
}

int inst_tostring(lua_State* L) {
    const std::string& name = checkedInstance(L).Name;
    lua_pushlstring(L, name.data(), name.size());
    // A long name already in the state is compared whole.
    vm::chargeWork(L, name.size() * kByteWork);
    return 1;
}

void registerInstanceApi(lua_State* L) {
    vm::registerUserdataDestructor<InstanceUD>(L, TagInstance);
    vm::registerUserdataDestructor<SignalUD>(L, TagSignal);
    vm::registerUserdataDestructor<ConnectionUD>(L, TagConnection);

    lua_newtable(L);
    lua_newtable(L);  // the state's method functions, by function address
    lua_pushcclosure(L, inst_index, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, inst_newindex);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, inst_tostring);
    lua_setfield(L, -2, "__tostring");
    vm::nameFunction(inst_index, "__index");
    vm::nameFunction(inst_newindex, "__newindex");
    vm::nameFunction(inst_tostring, "__tostring");
    finishMetatable(L, TagInstance, "Instance");
    vm::setUserdataNamecall(L, TagInstance, inst_namecall, nullptr);

    registerSignalApi(L);

    static const bool filled = [] {
        registerRemoteMethods();
        registerTreeMethods();
        registerHttpMethods();
        registerInputMethods();
        registerSoundMethods();
        registerTweenMethods();
        registerWorldMethods();
        registerHumanoidMethods();
        registerCameraMethods();
        return true;
    }();
    (void)filled;
}

}  // namespace brivel
