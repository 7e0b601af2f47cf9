// The scheduler: every resume of a script thread, with the deadline, the error report and the
// completion; timed wakes, deferred passes, engine timers, parking and asynchronous calls.

#include <algorithm>
#include <cmath>
#include <limits>

#include <lua.hpp>

#include "core/Log.h"
#include "core/Utf8.h"
#include "script/host/Binding.h"
#include "script/host/LuaVM.h"
#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/MemoryGrace.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace brivel {

namespace {

constexpr int kDeferredPasses = 16;

bool isSuspended(lua_State* main, lua_State* thread) {
    return vm::threadStatus(main, thread) == vm::ThreadStatus::Suspended;
}

// The error value on top of a failed thread as text (the thread's own while it stays there), or
// `fallback` when it is neither string nor number.
std::string_view errorView(lua_State* thread, const char* fallback) {
    if (lua_gettop(thread) > 0 && lua_isstring(thread, -1)) {
        size_t length = 0;
        const char* text = lua_tolstring(thread, -1, &length);
        return {text, length};
    }
    return fallback;
}

std::string errorText(lua_State* thread, const char* fallback) { return std::string(errorView(thread, fallback)); }

// Moves the entries due at `now` out of `list` (keeping the rest in order) into `due`.
template <class Entry, class DueTime>
void takeDue(std::vector<Entry>& list, double now, std::vector<Entry>& due, DueTime dueTime) {
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!(dueTime(list[i]) > now)) {
            due.push_back(std::move(list[i]));
        } else {
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept;
        }
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

}  // namespace

int LuaVM::resume(lua_State* thread, int nargs) { return resumeThread(thread, nargs, false); }

int LuaVM::resumeThread(lua_State* thread, int nargs, bool raiseAtYield) {
    // The thread is anchored on the main stack for the call, so a completion or a collection
    // cannot free it under us.
    int anchorTop = lua_gettop(state);
    {
        vm::MemoryGrace grace(*vm_);
        lua_checkstack(state, 1);
        lua_pushthread(thread);
        lua_xmove(thread, state, 1);
    }
    int consumedRef = LUA_NOREF;
    if (lua_status(thread) == 0) {
        auto registered = threadRefs.find(thread);
        if (registered != threadRefs.end()) {
            consumedRef = registered->second;
            threadRefs.erase(registered);
        }
    }

    std::shared_ptr<ScriptState> record = currentScript(thread);
    bool dead = record && !record->alive;
    int status;
    if (dead || !isSuspended(state, thread) || (raiseAtYield && lua_status(thread) != LUA_YIELD)) {
        dropCompletion(thread);
        lua_pop(thread, std::min(nargs, lua_gettop(thread)));
        status = LUA_ERRRUN;
    } else {
        if (resumeDepth++ == 0) vm_->armDeadline(timeout);
        status = raiseAtYield ? vm::resumeThreadWithError(thread) : vm::resumeThread(thread, nargs);
        if (--resumeDepth == 0) vm_->disarmDeadline();
        if (status > LUA_YIELD) {
            // The thread has ended: what is read of it is not the running script's to fail on.
            vm::MemoryGrace grace(*vm_);
            reportError(thread, errorView(thread, raiseAtYield ? "error" : "error object is not a string"));
        }
        if (status != LUA_YIELD) {
            auto completion = completions.find(thread);
            if (completion != completions.end()) {
                Completion taken = std::move(completion->second);
                completions.erase(completion);
                taken.run(thread, status);
                releaseRef(taken.ref);
            } else {
                lua_settop(thread, 0);
            }
        }
    }
    if (consumedRef != LUA_NOREF) releaseRef(consumedRef);
    lua_settop(state, anchorTop);
    return status;
}

void LuaVM::resumeWith(lua_State* thread, bool ok, const std::vector<Value>& values, const std::string& error) {
    auto registered = threadRefs.find(thread);
    if (registered == threadRefs.end()) return;
    int ref = registered->second;
    threadRefs.erase(registered);
    std::shared_ptr<ScriptState> record = currentScript(thread);
    if ((!record || record->alive) && lua_status(thread) == LUA_YIELD) {
        {
            vm::MemoryGrace grace(*vm_);
            lua_checkstack(thread, static_cast<int>(values.size()) + 4);
            if (ok) {
                for (const Value& value : values) pushValue(thread, value);
            } else {
                lua_pushlstring(thread, error.data(), error.size());
            }
        }
        resumeThread(thread, ok ? static_cast<int>(values.size()) : 0, !ok);
    }
    releaseRef(ref);
}

int LuaVM::yieldForResult(lua_State* thread) {
    if (!vm::isYieldable(thread)) raise(thread, "attempt to yield across metamethod/C-call boundary");
    {
        vm::MemoryGrace grace(*vm_);
        lua_pushthread(thread);
        int ref = luaL_ref(thread, LUA_REGISTRYINDEX);
        auto [entry, added] = threadRefs.try_emplace(thread, ref);
        if (!added) {
            releaseRef(entry->second);
            entry->second = ref;
        }
    }
    return lua_yield(thread, 0);
}

void LuaVM::setCompletion(lua_State* thread, std::function<void(lua_State*, int)> completion) {
    if (!completion) {
        dropCompletion(thread);
        return;
    }
    auto found = completions.find(thread);
    if (found != completions.end()) {
        found->second.run = std::move(completion);
        return;
    }
    vm::MemoryGrace grace(*vm_);
    lua_pushthread(thread);
    int ref = luaL_ref(thread, LUA_REGISTRYINDEX);
    completions.emplace(thread, Completion{std::move(completion), ref});
}

void LuaVM::dropCompletion(lua_State* thread) {
    auto found = completions.find(thread);
    if (found == completions.end()) return;
    int ref = found->second.ref;
    completions.erase(found);  // may free what the completion held, never the thread: we still hold it
    releaseRef(ref);
}

void LuaVM::scheduleResume(lua_State* thread, double wakeTime, int mode, int nargs) {
    vm::MemoryGrace grace(*vm_);
    lua_pushthread(thread);
    int ref = luaL_ref(thread, LUA_REGISTRYINDEX);
    waiting.push_back({wakeTime, thread, ref, mode, nargs, now});
}

void LuaVM::deferResume(lua_State* thread, int nargs) {
    vm::MemoryGrace grace(*vm_);
    lua_pushthread(thread);
    int ref = luaL_ref(thread, LUA_REGISTRYINDEX);
    deferred.push_back({now, thread, ref, 2, nargs, now});
}

void LuaVM::cancelThread(lua_State* thread) {
    auto forget = [this, thread](std::vector<Waiting>& list) {
        std::erase_if(list, [this, thread](const Waiting& entry) {
            if (entry.thread != thread) return false;
            releaseRef(entry.ref);
            return true;
        });
    };
    forget(waiting);
    forget(deferred);
    auto registered = threadRefs.find(thread);
    if (registered != threadRefs.end()) {
        releaseRef(registered->second);
        threadRefs.erase(registered);
    }
    auto moduleWait = moduleWaits.find(thread);
    if (moduleWait != moduleWaits.end()) {
        auto module = modules.find(moduleWait->second);
        moduleWaits.erase(moduleWait);
        if (module != modules.end()) {
            std::erase_if(module->second.waiters, [this, thread](const std::pair<lua_State*, int>& waiter) {
                if (waiter.first != thread) return false;
                releaseRef(waiter.second);
                return true;
            });
        }
    }
    dropCompletion(thread);
    if (isSuspended(state, thread)) vm::resetThread(state, thread);
}

void LuaVM::releaseScriptThreads(const ScriptState* record) {
    auto ofRecord = [record](lua_State* thread) { return vm::threadData(thread).get() == record; };
    // A thread of the script that is running now (it stopped its own script) finishes its run, so
    // its registration and completion stay for that run to end.
    auto idle = [this](lua_State* thread) { return vm::threadStatus(state, thread) != vm::ThreadStatus::Normal; };
    auto dropEntries = [this, &ofRecord](std::vector<Waiting>& list) {
        std::erase_if(list, [this, &ofRecord](const Waiting& entry) {
            if (!ofRecord(entry.thread)) return false;
            releaseRef(entry.ref);
            return true;
        });
    };
    dropEntries(waiting);
    dropEntries(deferred);
    std::erase_if(timers, [record](const Timer& timer) { return timer.owner.get() == record; });
    for (auto it = threadRefs.begin(); it != threadRefs.end();) {
        if (ofRecord(it->first) && idle(it->first)) {
            releaseRef(it->second);
            it = threadRefs.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = moduleWaits.begin(); it != moduleWaits.end();) {
        lua_State* thread = it->first;
        if (!ofRecord(thread)) {
            ++it;
            continue;
        }
        auto module = modules.find(it->second);
        it = moduleWaits.erase(it);
        if (module == modules.end()) continue;
        std::erase_if(module->second.waiters, [this, thread](const std::pair<lua_State*, int>& waiter) {
            if (waiter.first != thread) return false;
            releaseRef(waiter.second);
            return true;
        });
    }
    // Completions hold anything, a reply to another script's call among them: take them out before
    // destroying any, so that a destructor that reaches this host finds the map consistent.
    std::vector<Completion> dropped;
    for (auto it = completions.begin(); it != completions.end();) {
        if (ofRecord(it->first) && idle(it->first)) {
            dropped.push_back(std::move(it->second));
            it = completions.erase(it);
        } else {
            ++it;
        }
    }
    for (Completion& completion : dropped) {
        completion.run = nullptr;
        releaseRef(completion.ref);
    }
}

void LuaVM::step(double time) {
    now = time;

    std::vector<Timer> dueTimers;
    takeDue(timers, now, dueTimers, [](const Timer& timer) { return timer.dueTime; });
    for (Timer& timer : dueTimers) timer.callback();

    std::vector<Waiting> wakes;
    takeDue(waiting, now, wakes, [](const Waiting& entry) { return entry.wakeTime; });
    // NaN sorts first, so the order stays a strict weak ordering.
    auto key = [](const Waiting& entry) {
        return std::isnan(entry.wakeTime) ? -std::numeric_limits<double>::infinity() : entry.wakeTime;
    };
    std::stable_sort(wakes.begin(), wakes.end(), [&key](const Waiting& a, const Waiting& b) { return key(a) < key(b); });
    for (const Waiting& entry : wakes) {
        if (isSuspended(state, entry.thread)) {
            int nargs = entry.nargs;
            double elapsed = now - entry.queuedAt;
            if (entry.mode == 0) {
                lua_pushnumber(entry.thread, elapsed);
                nargs = 1;
            } else if (entry.mode == 1) {
                lua_pushnumber(entry.thread, elapsed);
                lua_pushnumber(entry.thread, now);
                nargs = 2;
            }
            resume(entry.thread, nargs);
        }
        releaseRef(entry.ref);
    }

    for (int pass = 0; pass < kDeferredPasses && !deferred.empty(); ++pass) {
        std::vector<Waiting> batch;
        batch.swap(deferred);
        for (const Waiting& entry : batch) {
            if (isSuspended(state, entry.thread)) resume(entry.thread, entry.nargs);
            releaseRef(entry.ref);
        }
    }
}

void LuaVM::addTimer(double dueTime, std::function<void()> callback, std::shared_ptr<ScriptState> owner) {
    timers.push_back({dueTime, std::move(callback), std::move(owner)});
}

int LuaVM::callAsync(int functionRef, const std::shared_ptr<ScriptState>& script, const std::vector<Value>& args,
                     std::function<void(bool ok, std::vector<Value> results, std::string error)> completion) {
    lua_State* thread = newThread(script);
    {
        vm::MemoryGrace grace(*vm_);
        lua_checkstack(thread, static_cast<int>(args.size()) + 4);
        lua_rawgeti(thread, LUA_REGISTRYINDEX, functionRef);
        for (const Value& arg : args) pushValue(thread, arg);
    }
    setCompletion(thread, [this, completion = std::move(completion)](lua_State* ended, int status) {
        if (status != 0) {
            std::string error;
            {
                vm::MemoryGrace grace(*vm_);
                error = errorText(ended, "error");
            }
            lua_settop(ended, 0);
            if (completion) completion(false, {}, std::move(error));
            return;
        }
        std::vector<Value> results;
        std::string error;
        bool converted = true;
        int count = lua_gettop(ended);
        results.reserve(static_cast<size_t>(count));
        for (int i = 1; i <= count && converted; ++i) {
            Value value;
            converted = tryToValue(ended, i, value, error);
            results.push_back(std::move(value));
        }
        lua_settop(ended, 0);
        if (!completion) return;
        if (converted) {
            completion(true, std::move(results), std::string());
        } else {
            completion(false, {}, std::move(error));
        }
    });
    return resume(thread, static_cast<int>(args.size()));
}

void LuaVM::reportError(lua_State* thread, std::string_view message) {
    // A long message is cut before anything copies it: the report stays a few KiB, however long
    // the error a script raised.
    if (message.size() > kReportedErrorBytes) {
        lastError.assign(message.substr(0, utf8CutLength(message, kReportedErrorBytes)));
        lastError += " [...]";
    } else {
        lastError.assign(message);
    }
    std::string text = lastError;
    std::string trace = vm::stackTrace(thread, 0, lastError);
    if (!trace.empty()) text += "\nStack Begin\n" + trace + "Stack End";
    if (std::shared_ptr<ScriptState> record = currentScript(thread)) text += "\nScript: " + record->chunkName;
    Log::write(LogLevel::Error, logCategory(context), text);
}

}  // namespace brivel
