#include "script/vm/Threads.h"

#include <cstring>
#include <new>

#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/MemoryGrace.h"
#include "script/vm/VmState.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

char holderMetatableKey;
char yieldWrapperKey;
char resumeErrorSentinel;

using Holder = std::shared_ptr<void>;

int destroyHolder(lua_State* L) {
    auto* holder = static_cast<Holder*>(lua_touserdata(L, 1));
    if (holder != nullptr) {
        holder->~Holder();
        new (holder) Holder();  // a finalized holder stays valid and empty
    }
    return 0;
}

void pushAnchors(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).anchorsRef); }

// Wraps a yielding C function, reached through its entry closure: a resume carrying the private
// sentinel raises the value after it. Other results pass through exactly, none included. The entry
// also gets LuaJIT's own answer to whether a yield here would cross a C call (`canyield`, which a C
// function could not ask itself: its own call from C would be such a crossing).
const char* const kYieldWrapper = R"(
local sentinel, error, canyield = ...
local function raise(_, message) error(message, 0) end
return function(f)
  local function pass(...)
    if (...) == sentinel then raise(...) end
    return ...
  end
  return function(...)
    return pass(f(canyield(), ...))
  end
end
)";

// What the innermost running entry of a yielding function learnt from LuaJIT; entries nest on the
// C stack, and unwinding an error runs their destructors.
class YieldProbe {
public:
    YieldProbe(VmInternals& internals, lua_State* thread, bool canYield)
        : internals_(internals), previous_(internals.yieldProbe) {
        internals.yieldProbe = {thread, canYield};
    }
    ~YieldProbe() { internals_.yieldProbe = previous_; }
    YieldProbe(const YieldProbe&) = delete;
    YieldProbe& operator=(const YieldProbe&) = delete;

private:
    VmInternals& internals_;
    VmInternals::YieldRecord previous_;
};

// Upvalue 1: the yielding C function. Argument 1: what the wrapper learnt; the rest are the call's.
int yieldingEntry(lua_State* L) {
    auto function = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    YieldProbe probe(internalsOf(L), L, lua_toboolean(L, 1) != 0);
    lua_remove(L, 1);
    return function(L);
}

}  // namespace

const char* threadStatusName(ThreadStatus status) {
    switch (status) {
    case ThreadStatus::Running: return "running";
    case ThreadStatus::Suspended: return "suspended";
    case ThreadStatus::Normal: return "normal";
    default: return "dead";
    }
}

ThreadStatus threadStatus(lua_State* L, lua_State* thread) {
    if (L == thread) return ThreadStatus::Running;
    int status = lua_status(thread);
    if (status == LUA_YIELD) return ThreadStatus::Suspended;
    if (status != 0) return ThreadStatus::Errored;
    lua_Debug ar;
    if (lua_getstack(thread, 0, &ar)) return ThreadStatus::Normal;
    if (lua_gettop(thread) == 0) return ThreadStatus::Finished;
    return ThreadStatus::Suspended;
}

lua_State* newThread(lua_State* L) {
    lua_State* thread = lua_newthread(L);  // inherits L's globals and thread-data pointer
    if (lua_getexdata(L) != nullptr) {
        pushAnchors(L);
        lua_pushvalue(L, -2);
        lua_pushthread(L);
        lua_rawget(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return thread;
}

void setThreadData(lua_State* thread, std::shared_ptr<void> data) {
    lua_State* L = thread;
    if (!data) {
        lua_setexdata(thread, nullptr);
        pushAnchors(L);
        lua_pushthread(L);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        return;
    }
    pushAnchors(L);
    lua_pushthread(L);
    auto* holder = static_cast<Holder*>(lua_newuserdata(L, sizeof(Holder)));
    new (holder) Holder(std::move(data));
    lua_pushlightuserdata(L, &holderMetatableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushcfunction(L, destroyHolder);
        lua_setfield(L, -2, "__gc");
        lua_pushliteral(L, "The metatable is locked");
        lua_setfield(L, -2, "__metatable");
        lua_pushlightuserdata(L, &holderMetatableKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_setexdata(thread, holder);
}

std::shared_ptr<void> threadData(lua_State* thread) {
    auto* holder = static_cast<Holder*>(lua_getexdata(thread));
    return holder != nullptr ? *holder : Holder();
}

namespace {

// Adds `change` to the count of resumes in progress, which coroutine.resume and wrap share; returns
// the count before.
int changeResumeDepth(lua_State* thread, int change) {
    lua_checkstack(thread, 2);
    pushRef(thread, internalsOf(thread).resumeDepthRef);
    lua_getupvalue(thread, -1, 1);
    int depth = static_cast<int>(lua_tonumber(thread, -1));
    lua_pop(thread, 1);
    lua_pushnumber(thread, depth + change);
    lua_setupvalue(thread, -2, 1);
    lua_pop(thread, 1);
    return depth;
}

// Each resume nests on the C stack; too deep a nesting is refused before it can overflow.
// What is read and written of the resumed thread before and after the resume is granted past the cap:
// that thread is not the running one, and an error raised on it would unwind the caller's frames with
// a value the caller never had. The script meets the cap at its own next allocation.
int nestedResume(lua_State* thread, int nargs) {
    VmState& vm = *VmState::from(thread);
    {
        MemoryGrace grace(vm);
        if (changeResumeDepth(thread, 1) >= kMaxResumeDepth) {
            changeResumeDepth(thread, -1);
            lua_pushliteral(thread, "C stack overflow");
            return LUA_ERRRUN;
        }
    }
    int status = lua_resume(thread, nargs);
    MemoryGrace grace(vm);
    changeResumeDepth(thread, -1);
    if (status > LUA_YIELD) restoreChunkNames(thread, -1);
    return status;
}

}  // namespace

int resumeThread(lua_State* thread, int nargs) { return nestedResume(thread, nargs); }

int callAcrossBoundary(lua_State* L) {
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int resumeThreadWithError(lua_State* thread) {
    if (lua_status(thread) != LUA_YIELD) return LUA_ERRRUN;
    lua_pushlightuserdata(thread, &resumeErrorSentinel);
    lua_insert(thread, -2);
    return nestedResume(thread, 2);
}

namespace {

bool isMetamethodCall(const lua_Debug& ar) {
    return ar.namewhat != nullptr && ar.namewhat[0] == 'm' && std::strcmp(ar.namewhat, "metamethod") == 0;
}

// Whether no level of L's stack refuses a yield; `levels` counts those looked at. Level 0 is the
// asking C function; it may itself have been (tail) called as a metamethod. Each level costs a walk
// from the top, so past the first levels a deep stack is judged by LuaJIT's own record of C calls,
// which the yielding function's entry took.
bool levelsLetYield(lua_State* L, size_t& levels) {
    const VmInternals& internals = internalsOf(L);
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        ++levels;
        if (level == kExactYieldLevels && internals.yieldProbe.thread == L) return internals.yieldProbe.canYield;
        // No "S": the source text of each frame is not needed, only whether it is a C function.
        if (!lua_getinfo(L, "nf", &ar)) break;
        const void* function = lua_topointer(L, -1);
        bool cFunction = lua_iscfunction(L, -1);
        lua_pop(L, 1);
        if (isMetamethodCall(ar)) return false;
        if (level > 0 && cFunction && function != internals.pcallFunction && function != internals.xpcallFunction) {
            return false;
        }
        if (function == internals.callbackLoops[0] || function == internals.callbackLoops[1]) return false;
    }
    return true;
}

// isYieldable; `wrapped` when the asking C function is one that only its Lua wrapper from
// pushYieldingFunction calls, which saves a look at level 1.
bool yieldable(lua_State* L, bool wrapped) {
    if (lua_pushthread(L)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pop(L, 1);
    lua_Debug ar;
    // The common case first: the asking C function under a Lua function (level 1, its wrapper) called
    // by the coroutine's own function, which the resume started and so is no metamethod. A call
    // name other than "metamethod" shows the wrapper's caller is a Lua function that called it; a
    // C caller gives no name.
    if (!lua_getstack(L, 3, &ar) && lua_getstack(L, 1, &ar) && lua_getinfo(L, wrapped ? "n" : "nf", &ar)) {
        bool luaFunction = true;
        if (!wrapped) {
            luaFunction = !lua_iscfunction(L, -1);
            lua_pop(L, 1);
        }
        if (luaFunction && ar.namewhat != nullptr && ar.namewhat[0] != '\0' && !isMetamethodCall(ar)) return true;
    }
    // Each level looked at was reached by a walk from the top, and read.
    size_t levels = 0;
    bool answer = levelsLetYield(L, levels);
    chargeWork(L, levels * (levels + 1) / 2 * kSteppedFrameWork + levels * kReadFrameWork);
    return answer;
}

}  // namespace

bool isYieldable(lua_State* L) { return yieldable(L, false); }

int yieldThread(lua_State* L, int nresults) {
    if (!isYieldable(L)) raiseError(L, "attempt to yield across metamethod/C-call boundary");
    return lua_yield(L, nresults);
}

int yieldWrappedThread(lua_State* L, int nresults) {
    if (!yieldable(L, true)) raiseError(L, "attempt to yield across metamethod/C-call boundary");
    return lua_yield(L, nresults);
}

void pushYieldingFunction(lua_State* L, lua_CFunction function) {
    lua_pushlightuserdata(L, &yieldWrapperKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushlightuserdata(L, &resumeErrorSentinel);
        lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).globalsRef);
        lua_getfield(L, -1, "error");
        lua_remove(L, -2);
        pushBuiltin(L, "isyieldable");
        runHelperChunk(L, kYieldWrapper, 3, 1);
        lua_pushlightuserdata(L, &yieldWrapperKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, reinterpret_cast<void*>(function));
    lua_pushcclosure(L, yieldingEntry, 1);
    lua_call(L, 1, 1);
    // The wrapper is the function scripts call: known by the C function's name, and public.
    if (const char* name = registeredFunctionName(function)) {
        pushRef(L, internalsOf(L).helperNamesRef);
        lua_pushvalue(L, -2);
        lua_pushstring(L, name);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    setPublicFunction(L, -1);
}

void resetThread(lua_State* L, lua_State* thread) { lua_resetthread(L, thread); }

}  // namespace brivel::vm
