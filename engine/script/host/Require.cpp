// Module require: each ModuleScript runs once per host; requirers of a loading module wait for it.

#include <lua.hpp>

#include "classes/Scripts.h"
#include "core/Log.h"
#include "script/host/Binding.h"
#include "script/host/LuaVM.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Chunks.h"
#include "script/vm/MemoryGrace.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace brivel {

namespace {

const char* const kLoadFailed = "Requested module experienced an error while loading";
constexpr size_t kSweepFrom = 64;

}  // namespace

int LuaVM::requireModule(lua_State* thread, const std::shared_ptr<ModuleScript>& module) {
    const Instance* key = module.get();
    auto found = modules.find(key);
    if (found != modules.end() && found->second.module.lock() != module && found->second.status != 0) {
        // The module at this address was freed; this is another one.
        if (found->second.status == 1) releaseRef(found->second.ref);
        modules.erase(found);
        found = modules.end();
    }
    if (found != modules.end()) {
        ModuleEntry& entry = found->second;
        if (entry.status == 1) {
            pushRef(thread, entry.ref);
            return 1;
        }
        if (entry.status == 2) raise(thread, kLoadFailed);
        if (entry.loader == thread) raise(thread, "Recursive requires are not supported");
        return waitForModule(thread, key, entry);
    }

    size_t size = modules.size();
    if (size >= kSweepFrom && (size & (size - 1)) == 0) {
        std::erase_if(modules, [this](auto& item) {
            if (item.second.status == 0 || !item.second.module.expired()) return false;
            if (item.second.status == 1) releaseRef(item.second.ref);
            return true;
        });
    }
    // Compiling reads the whole source, and the chunk is named by the module's full name; checked
    // before anything is recorded, so a timeout here leaves the module to be loaded by the next require.
    vm::chargeWork(thread, module->Source.size() * kCompileWork + ancestryWork(module.get()));
    ModuleEntry& entry = modules[key];
    entry.module = module;

    auto record = std::make_shared<ScriptState>();
    record->script = module;
    record->chunkName = module->getFullName();
    std::string error;
    lua_State* moduleThread = loadScriptThread(record, module->Source, module, error);
    if (moduleThread == nullptr) {
        entry.status = 2;
        lastError = error;
        Log::write(LogLevel::Error, logCategory(context), error);
        raise(thread, kLoadFailed);
    }
    entry.loader = moduleThread;
    {
        vm::MemoryGrace grace(*vm_);
        lua_pushthread(moduleThread);
        entry.loaderRef = luaL_ref(moduleThread, LUA_REGISTRYINDEX);
    }
    setCompletion(moduleThread, [this, key](lua_State* loader, int status) { finishModule(key, loader, status); });
    resume(moduleThread, 0);

    ModuleEntry& after = modules[key];
    if (after.status == 1) {
        pushRef(thread, after.ref);
        return 1;
    }
    if (after.status == 2) raise(thread, kLoadFailed);
    return waitForModule(thread, key, after);
}

int LuaVM::waitForModule(lua_State* thread, const Instance* module, ModuleEntry& entry) {
    // The modules are looked at, and each loading one's wait followed.
    vm::chargeWork(thread, modules.size() * 2 * kStepWork);
    // A loading module whose loader (through the modules it waits for) waits for this thread's
    // own module would never finish: refuse the cycle at once.
    const Instance* own = nullptr;
    for (const auto& [address, candidate] : modules) {
        if (candidate.status == 0 && candidate.loader == thread) own = address;
    }
    if (own != nullptr) {
        const Instance* current = module;
        for (size_t steps = 0; current != nullptr && steps <= modules.size(); ++steps) {
            if (current == own) {
                std::shared_ptr<Instance> required = entry.module.lock();
                raise(thread, "Recursive requires are not supported (" + (required ? required->getFullName() : "?") + ")");
            }
            auto next = modules.find(current);
            if (next == modules.end() || next->second.loader == nullptr) break;
            auto waits = moduleWaits.find(next->second.loader);
            current = waits != moduleWaits.end() ? waits->second : nullptr;
        }
    }
    if (!vm::isYieldable(thread)) raise(thread, "attempt to yield across metamethod/C-call boundary");
    {
        vm::MemoryGrace grace(*vm_);
        lua_pushthread(thread);
        int ref = luaL_ref(thread, LUA_REGISTRYINDEX);
        entry.waiters.emplace_back(thread, ref);
        moduleWaits[thread] = module;
    }
    return lua_yield(thread, 0);
}

void LuaVM::finishModule(const Instance* module, lua_State* loader, int status) {
    ModuleEntry& entry = modules[module];
    if (entry.loader != nullptr) releaseRef(entry.loaderRef);
    entry.loader = nullptr;
    if (status != 0) {
        entry.status = 2;
    } else if (lua_gettop(loader) == 1) {
        vm::MemoryGrace grace(*vm_);
        entry.ref = luaL_ref(loader, LUA_REGISTRYINDEX);
        entry.status = 1;
    } else {
        entry.status = 2;
        vm::MemoryGrace grace(*vm_);
        reportError(loader, "Module code did not return exactly one value");
    }
    lua_settop(loader, 0);

    std::vector<std::pair<lua_State*, int>> waiters;
    waiters.swap(entry.waiters);
    const bool ok = entry.status == 1;
    const int valueRef = entry.ref;
    for (const auto& [waiter, ref] : waiters) {
        moduleWaits.erase(waiter);
        if (vm::threadStatus(state, waiter) == vm::ThreadStatus::Suspended) {
            {
                vm::MemoryGrace grace(*vm_);
                lua_checkstack(waiter, 2);
                if (ok) {
                    pushRef(waiter, valueRef);
                } else {
                    lua_pushstring(waiter, kLoadFailed);
                }
            }
            if (ok) {
                resume(waiter, 1);
            } else {
                resumeThread(waiter, 0, true);
            }
        }
        releaseRef(ref);
    }
}

}  // namespace brivel
