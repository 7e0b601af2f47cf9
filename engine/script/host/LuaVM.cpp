#include "script/host/LuaVM.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include <lua.hpp>

#include "classes/Scripts.h"
#include "core/Log.h"
#include "script/host/Binding.h"
#include "script/host/DataTypes.h"
#include "script/host/InstanceApi.h"
#include "script/vm/CallStack.h"
#include "script/vm/Chunks.h"
#include "script/vm/MemoryGrace.h"
#include "script/vm/TaggedUserdata.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace brivel {

// Registry keys of the per-host caches (the bridge reads them by address).
extern const char kInstanceCacheKey;

namespace {

// Registry key of the scripts' environments, by the address of their ScriptState, weakly held: the
// environment lives as long as the script's functions and threads do.
const char kScriptEnvironmentsKey = 0;

// Sets a table whose values are weakly held in the registry under `key`.
void setWeakValuedTable(lua_State* L, const char* key) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

LuaVM::FnRef::~FnRef() {
    if (*alive && vm != nullptr && vm->state != nullptr) vm->releaseRef(ref);
}

LuaVM::LuaVM(DataModel& model, ContextKind kind) : dataModel(model), context(kind) {
    alive = std::make_shared<bool>(true);
    try {
        vm_ = std::make_unique<vm::VmState>();
    } catch (const std::exception&) {
        throw std::runtime_error("cannot create the Luau state");
    }
    state = vm_->main();
    vm_->setHostData(this);
    openLibraries();
}

LuaVM::~LuaVM() {
    *alive = false;
    for (auto& [instance, record] : running) record->kill();
    running.clear();
    waiting.clear();
    deferred.clear();
    timers.clear();
    completions.clear();
    threadRefs.clear();
    // Closing the state collects every thread and userdata (and so their payloads).
    vm_.reset();
    state = nullptr;
}

void LuaVM::openLibraries() {
    lua_State* L = state;
    vm::MemoryGrace grace(*vm_);
    // Instance cache: weak values, so an instance's userdata lives only while scripts hold it.
    setWeakValuedTable(L, &kInstanceCacheKey);
    setWeakValuedTable(L, &kScriptEnvironmentsKey);

    // The data types, then the instance API and the globals, which use them.
    registerDatatypes(*this);
    registerInstanceApi(L);
    registerGlobals(L);

    // `_G` and `shared`: plain writable tables that every script of this host shares.
    vm::pushSharedGlobals(L);
    lua_newtable(L);
    lua_setfield(L, -2, "_G");
    lua_newtable(L);
    lua_setfield(L, -2, "shared");
    lua_pop(L, 1);
    vm::registerPublicFunctions(L);
}

LuaVM* LuaVM::from(lua_State* L) {
    vm::VmState* owner = vm::VmState::from(L);
    return owner != nullptr ? static_cast<LuaVM*>(owner->hostData()) : nullptr;
}

lua_State* LuaVM::newThread(const std::shared_ptr<ScriptState>& record) {
    vm::MemoryGrace grace(*vm_);
    lua_State* thread = vm::newThread(state);
    vm::setThreadData(thread, record);
    // A thread made for a script has the script's environment as its globals, as the script's own
    // thread and the coroutines it makes have (what getfenv(0) and a library function's getfenv give).
    if (record) {
        lua_pushlightuserdata(thread, const_cast<char*>(&kScriptEnvironmentsKey));
        lua_rawget(thread, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(thread, record.get());
        lua_rawget(thread, -2);
        if (lua_istable(thread, -1)) {
            lua_replace(thread, LUA_GLOBALSINDEX);
        } else {
            lua_pop(thread, 1);
        }
        lua_pop(thread, 1);
    }
    threadRefs[thread] = luaL_ref(state, LUA_REGISTRYINDEX);
    return thread;
}

std::shared_ptr<ScriptState> LuaVM::currentScript(lua_State* thread) const {
    if (thread == state) return nullptr;
    return vm::threadDataAs<ScriptState>(thread);
}

bool LuaVM::loadChunk(lua_State* thread, const std::string& chunkName, const std::string& source, std::string& error) {
    try {
        return vm::loadChunk(thread, chunkName, source, error);
    } catch (const std::bad_alloc&) {
        error = "compiler out of memory";
        return false;
    }
}

void LuaVM::releaseRef(int ref) { luaL_unref(state, LUA_REGISTRYINDEX, ref); }

lua_State* LuaVM::loadScriptThread(const std::shared_ptr<ScriptState>& record, const std::string& source,
                                   const std::shared_ptr<Instance>& script, std::string& error) {
    lua_State* thread = newThread(record);
    vm::MemoryGrace grace(*vm_);
    if (!loadChunk(thread, record->chunkName, source, error)) {
        auto ref = threadRefs.find(thread);
        releaseRef(ref->second);
        threadRefs.erase(ref);
        return nullptr;
    }
    // Its own environment, with the global "script" when it runs for an instance.
    vm::pushScriptEnvironment(state);
    if (script) {
        pushInstance(state, script);
        lua_setfield(state, -2, "script");
    }
    lua_pushlightuserdata(state, const_cast<char*>(&kScriptEnvironmentsKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(state, record.get());
    lua_pushvalue(state, -3);
    lua_rawset(state, -3);
    lua_pop(state, 1);
    vm::setScriptEnvironment(state, thread, 1);
    return thread;
}

bool LuaVM::startScript(const std::shared_ptr<LuaSourceContainer>& container) {
    if (!container) return true;
    pruneRunning();
    auto found = running.find(container.get());
    if (found != running.end()) {
        if (found->second->script.lock() == container) return true;
        // A script freed without being destroyed left its entry; the address now names another.
        found->second->kill();
        running.erase(found);
    }
    auto record = std::make_shared<ScriptState>();
    record->script = container;
    record->chunkName = container->getFullName();

    std::string error;
    lua_State* thread = loadScriptThread(record, container->Source, container, error);
    if (thread == nullptr) {
        lastError = error;
        Log::write(LogLevel::Error, logCategory(context), error);
        return false;
    }
    running[container.get()] = record;
    const Instance* address = container.get();
    std::shared_ptr<bool> hostAlive = alive;
    record->connections.push_back(container->Destroying.add([this, address, hostAlive](const std::vector<Value>&) {
        if (*hostAlive) stopScript(address);
    }));
    resume(thread, 0);
    return true;
}

void LuaVM::stopScript(const Instance* instance) {
    auto found = running.find(instance);
    if (found == running.end()) return;
    std::shared_ptr<ScriptState> record = std::move(found->second);
    running.erase(found);
    record->kill();
    // Its threads can never be resumed now: let them go.
    releaseScriptThreads(record.get());
}

bool LuaVM::isRunning(const Instance* instance) const {
    auto found = running.find(instance);
    return found != running.end() && found->second->script.lock().get() == instance;
}

void LuaVM::pruneRunning() {
    if (running.size() < pruneRunningAt_) return;
    for (auto it = running.begin(); it != running.end();) {
        if (it->second->script.expired()) {
            it->second->kill();
            it = running.erase(it);
        } else {
            ++it;
        }
    }
    pruneRunningAt_ = std::max<size_t>(64, running.size() * 2);
}

bool LuaVM::runChunk(const std::string& chunkName, const std::string& source, std::string& error,
                     const std::shared_ptr<Instance>& script) {
    auto record = std::make_shared<ScriptState>();
    record->script = script;
    record->chunkName = chunkName;
    lua_State* thread = loadScriptThread(record, source, script, error);
    if (thread == nullptr) return false;
    int status = resume(thread, 0);
    if (status <= 1) return true;
    error = lastError;
    return false;
}

}  // namespace brivel
