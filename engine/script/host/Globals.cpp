// The script globals beyond Luau's libraries: output, waits, clocks, require, the task library,
// Instance.new, game and workspace.

#include <algorithm>
#include <chrono>
#include <string>

#include <lua.hpp>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "core/Workspace.h"
#include "script/host/InstanceApi.h"
#include "script/host/WorkBudget.h"
#include "script/vm/CallStack.h"
#include "script/vm/Chunks.h"
#include "script/vm/Errors.h"
#include "script/vm/MemoryGrace.h"
#include "script/vm/Readonly.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace brivel {

namespace {

double monotonicSeconds() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1e9;
}

// The zero of elapsedTime, taken before main runs.
const double gStartWall = monotonicSeconds();

constexpr double kMinimumWait = 0.03;

// The arguments as tostring shows them, joined by single blanks. Upvalue 1 is tostring.
std::string joinArgs(lua_State* L) {
    std::string text;
    int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* piece = lua_tolstring(L, -1, &length);
        if (i > 1) text += ' ';
        if (piece != nullptr) text.append(piece, length);
        lua_pop(L, 1);
    }
    return text;
}

// A call of tostring for each value, and the text joined and written out.
size_t printWork(lua_State* L, const std::string& text) {
    return static_cast<size_t>(lua_gettop(L)) * kCallWork + text.size() * 2 * kByteWork;
}

int l_print(lua_State* L) {
    std::string text = joinArgs(L);
    Log::write(LogLevel::Output, logCategory(LuaVM::from(L)->context), text);
    vm::chargeWork(L, printWork(L, text));
    return 0;
}

int l_warn(lua_State* L) {
    std::string text = joinArgs(L);
    Log::write(LogLevel::Warn, logCategory(LuaVM::from(L)->context), text);
    vm::chargeWork(L, printWork(L, text));
    return 0;
}

int l_wait(lua_State* L) {
    if (!vm::isYieldable(L)) raise(L, "attempt to yield across metamethod/C-call boundary");
    double seconds = lua_isnoneornil(L, 1) ? kMinimumWait : vm::checkNumber(L, 1);
    LuaVM* host = LuaVM::from(L);
    host->scheduleResume(L, host->now + std::max(seconds, kMinimumWait), 1, 0);
    return vm::yieldThread(L, 0);
}

void checkFunction(lua_State* L, int arg) {
    if (lua_type(L, arg) != LUA_TFUNCTION) vm::raiseTypeError(L, arg, "function");
}

// A new thread of the caller's script holding the function at `arg` (kObjectWork, for the caller to
// charge).
lua_State* threadFor(lua_State* L, int arg) {
    LuaVM* host = LuaVM::from(L);
    lua_State* thread = host->newThread(host->currentScript(L));
    vm::MemoryGrace grace(*vm::VmState::from(L));
    lua_pushvalue(L, arg);
    lua_xmove(L, thread, 1);
    return thread;
}

int l_spawn(lua_State* L) {
    checkFunction(L, 1);
    vm::chargeWork(L, kObjectWork);
    LuaVM* host = LuaVM::from(L);
    host->scheduleResume(threadFor(L, 1), host->now + kMinimumWait, 2, 0);
    return 0;
}

int l_delay(lua_State* L) {
    double seconds = vm::checkNumber(L, 1);
    checkFunction(L, 2);
    vm::chargeWork(L, kObjectWork);
    LuaVM* host = LuaVM::from(L);
    host->scheduleResume(threadFor(L, 2), host->now + std::max(seconds, kMinimumWait), 2, 0);
    return 0;
}

int l_tick(lua_State* L) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    lua_pushnumber(L, static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) / 1e6);
    return 1;
}

int l_time(lua_State* L) {
    lua_pushnumber(L, LuaVM::from(L)->dataModel.gameTime);
    return 1;
}

int l_elapsedTime(lua_State* L) {
    lua_pushnumber(L, monotonicSeconds() - gStartWall);
    return 1;
}

int l_version(lua_State* L) {
    lua_pushliteral(L, "0.2.0");
    return 1;
}

int l_require(lua_State* L) {
    auto module = std::dynamic_pointer_cast<ModuleScript>(LuaVM::toInstance(L, 1));
    if (!module) raise(L, "Attempted to call require with invalid argument(s).");
    return LuaVM::from(L)->requireModule(L, module);
}

// Leaves the thread for task.spawn/defer/delay as the only value above the arguments, with the
// extra arguments copied onto it; returns it and sets `nargs`.
lua_State* prepareThread(lua_State* L, int& nargs) {
    int top = lua_gettop(L);
    nargs = std::max(top - 1, 0);
    // Each value is copied and moved to the thread, a new one or one resumed.
    size_t work = static_cast<size_t>(nargs) * 2 * kValueWork;
    lua_State* thread = nullptr;
    if (lua_type(L, 1) == LUA_TFUNCTION) {
        vm::chargeWork(L, work + kObjectWork);
        thread = threadFor(L, 1);
    } else if (lua_type(L, 1) == LUA_TTHREAD) {
        thread = lua_tothread(L, 1);
        if (vm::threadStatus(L, thread) != vm::ThreadStatus::Suspended) raise(L, "cannot resume non-suspended coroutine");
        vm::chargeWork(L, work + kCallWork);
    } else {
        vm::raiseTypeError(L, 1, "function or thread");
    }
    vm::MemoryGrace grace(*vm::VmState::from(L));
    lua_checkstack(thread, nargs + 2);
    for (int i = 2; i <= top; ++i) lua_pushvalue(L, i);
    lua_xmove(L, thread, nargs);
    lua_pushthread(thread);
    lua_xmove(thread, L, 1);
    return thread;
}

int l_task_wait(lua_State* L) {
    if (!vm::isYieldable(L)) raise(L, "attempt to yield across metamethod/C-call boundary");
    double seconds = lua_isnoneornil(L, 1) ? 0.0 : vm::checkNumber(L, 1);
    LuaVM* host = LuaVM::from(L);
    host->scheduleResume(L, host->now + std::max(seconds, 0.0), 0, 0);
    return vm::yieldThread(L, 0);
}

int l_task_spawn(lua_State* L) {
    int nargs = 0;
    lua_State* thread = prepareThread(L, nargs);
    LuaVM::from(L)->resume(thread, nargs);
    return 1;
}

int l_task_defer(lua_State* L) {
    int nargs = 0;
    lua_State* thread = prepareThread(L, nargs);
    LuaVM::from(L)->deferResume(thread, nargs);
    return 1;
}

int l_task_delay(lua_State* L) {
    double seconds = vm::checkNumber(L, 1);
    lua_remove(L, 1);
    int nargs = 0;
    lua_State* thread = prepareThread(L, nargs);
    LuaVM* host = LuaVM::from(L);
    host->scheduleResume(thread, host->now + std::max(seconds, 0.0), 2, nargs);
    return 1;
}

int l_task_cancel(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTHREAD) vm::raiseTypeError(L, 1, "thread");
    lua_State* thread = lua_tothread(L, 1);
    if (thread == L) raise(L, "cannot cancel the running thread");
    LuaVM* host = LuaVM::from(L);
    // Every queued wake and deferral is looked at.
    vm::chargeWork(L, (host->waiting.size() + host->deferred.size()) * kStepWork);
    host->cancelThread(thread);
    return 0;
}

int l_instance_new(lua_State* L) {
    // A class name is text: a number is refused rather than read as the name "5".
    if (lua_type(L, 1) != LUA_TSTRING) vm::raiseTypeError(L, 1, "string");
    std::string className(textArgument(L, 1));
    ClassInfo* info = ClassRegistry::find(className);
    if (info == nullptr || !info->factory || info->isService)
        raise(L, "Unable to create an Instance of type \"" + className + "\"");
    std::shared_ptr<Instance> made = info->factory();
    size_t work = kObjectWork;
    if (!lua_isnoneornil(L, 2)) {
        std::shared_ptr<Instance> parent = LuaVM::checkInstance(L, 2);
        guarded(L, [&] { made->setParent(parent); });
        work += kMoveWork + ancestryWork(parent.get());
    }
    vm::chargeWork(L, work);
    LuaVM::pushInstance(L, made);
    return 1;
}

void setFunction(lua_State* L, int table, const char* name, lua_CFunction function) {
    vm::nameFunction(function, name);
    lua_pushcfunction(L, function);
    lua_setfield(L, table, name);
}

// A read-only table of functions stored as the global `name`.
void setLibrary(lua_State* L, int globals, const char* name, const luaL_Reg* functions) {
    lua_newtable(L);
    int table = lua_gettop(L);
    for (const luaL_Reg* entry = functions; entry->name != nullptr; ++entry) {
        vm::nameFunction(entry->func, entry->name);
        if (entry->func == l_task_wait) {
            vm::pushYieldingFunction(L, entry->func);
        } else {
            lua_pushcfunction(L, entry->func);
        }
        lua_setfield(L, table, entry->name);
    }
    vm::pushReadonlyProxy(L, table);
    lua_setfield(L, globals, name);
    lua_pop(L, 1);
}

}  // namespace

void registerGlobals(lua_State* L) {
    LuaVM* host = LuaVM::from(L);
    vm::pushSharedGlobals(L);
    int globals = lua_gettop(L);

    lua_getfield(L, globals, "tostring");
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, l_print, 1);
    lua_setfield(L, globals, "print");
    lua_pushcclosure(L, l_warn, 1);
    lua_setfield(L, globals, "warn");
    vm::nameFunction(l_print, "print");
    vm::nameFunction(l_warn, "warn");
    // Both turn their values into text with tostring, as part of their own call.
    lua_getfield(L, globals, "tostring");
    for (const char* name : {"print", "warn"}) {
        lua_getfield(L, globals, name);
        vm::setInternalCallee(L, -1, -2);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    setFunction(L, globals, "wait", l_wait);
    setFunction(L, globals, "Wait", l_wait);
    setFunction(L, globals, "spawn", l_spawn);
    setFunction(L, globals, "Spawn", l_spawn);
    setFunction(L, globals, "delay", l_delay);
    setFunction(L, globals, "Delay", l_delay);
    setFunction(L, globals, "tick", l_tick);
    setFunction(L, globals, "time", l_time);
    setFunction(L, globals, "elapsedTime", l_elapsedTime);
    setFunction(L, globals, "ElapsedTime", l_elapsedTime);
    setFunction(L, globals, "version", l_version);
    vm::nameFunction(l_require, "require");
    vm::pushYieldingFunction(L, l_require);
    lua_setfield(L, globals, "require");

    // typeof stays the VM's own: it already names Vector3 and every tagged userdata by its "__type",
    // and answers Luau values without leaving a compiled trace.

    const luaL_Reg task[] = {{"wait", l_task_wait},   {"spawn", l_task_spawn},   {"defer", l_task_defer},
                             {"delay", l_task_delay}, {"cancel", l_task_cancel}, {nullptr, nullptr}};
    setLibrary(L, globals, "task", task);
    const luaL_Reg instance[] = {{"new", l_instance_new}, {nullptr, nullptr}};
    setLibrary(L, globals, "Instance", instance);

    std::shared_ptr<Instance> game = host->dataModel.weak_from_this().lock();
    LuaVM::pushInstance(L, game);
    lua_setfield(L, globals, "game");
    LuaVM::pushInstance(L, game);
    lua_setfield(L, globals, "Game");
    std::shared_ptr<Instance> workspace;
    if (Workspace* found = host->dataModel.workspace()) workspace = found->weak_from_this().lock();
    LuaVM::pushInstance(L, workspace);
    lua_setfield(L, globals, "workspace");
    LuaVM::pushInstance(L, workspace);
    lua_setfield(L, globals, "Workspace");
    lua_pop(L, 1);
}

}  // namespace brivel
