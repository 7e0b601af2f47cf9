// Coroutine library: creation that carries thread data, Luau's close, isyieldable and running, and a
// yield that refuses metamethod and C-call boundaries.

#include <string>

#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/Threads.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

lua_State* checkThread(lua_State* L, int arg) {
    lua_State* thread = lua_tothread(L, arg);
    if (thread == nullptr) raiseTypeError(L, arg, "thread");
    return thread;
}

int coCreate(lua_State* L) {
    if (lua_type(L, 1) != LUA_TFUNCTION) raiseTypeError(L, 1, "function");
    lua_State* thread = newThread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, thread, 1);
    return 1;
}

int coRunning(lua_State* L) {
    lua_pushthread(L);
    return 1;
}

int coIsyieldable(lua_State* L) {
    lua_pushboolean(L, isYieldable(L));
    return 1;
}

// Only its wrapper (coroutine.yield) calls it. The values yielded move to the resuming thread.
int coYield(lua_State* L) {
    chargeValues(L, lua_gettop(L), kStepWork);
    return yieldWrappedThread(L, lua_gettop(L));
}

int coClose(lua_State* L) {
    lua_State* thread = checkThread(L, 1);
    ThreadStatus status = threadStatus(L, thread);
    if (status == ThreadStatus::Running || status == ThreadStatus::Normal) {
        raiseError(L, std::string("cannot close ") + threadStatusName(status) + " coroutine");
    }
    if (status != ThreadStatus::Errored) {
        resetThread(L, thread);
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    // coroutine.resume and wrap take the error value off the thread (what stays on its stack is
    // not it); their wrappers kept it. A thread resumed from C keeps it on top.
    lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).coroutineErrorsRef);
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_isnil(L, -1) && lua_gettop(thread) > 0) {
        lua_pop(L, 1);
        lua_xmove(thread, L, 1);
    }
    resetThread(L, thread);
    return 2;
}

// A suspended coroutine has room for this many more values; a resume passing more may have to grow
// its stack.
constexpr int kRoomAtResume = 16;

// reserve(co, n): room on the stack of co, when suspended, for n more values, made before LuaJIT's
// resume would grow the stack itself: there, running out of memory would fail the coroutine, not its
// caller, and leave it unable to run. Raises "not enough memory" when the growth passes the cap.
// The room must still be there when the resume comes: a collection shrinks a stack that is mostly
// unused, so one the allocator asked for runs first, and the caller resumes straight after.
int coReserve(lua_State* L) {
    lua_State* thread = lua_tothread(L, 1);
    auto count = static_cast<int>(lua_tointeger(L, 2));
    if (thread == nullptr || count <= 0 || threadStatus(L, thread) != ThreadStatus::Suspended) return 0;
    VmState& vm = *VmState::from(L);
    VmInternals& internals = internalsOf(L);
    if (internals.collectionPending) {
        internals.collectionPending = false;
        vm.collect(L);
    }
    checkRoom(L, 0, internals.luajit.stackGrowthBound(thread, static_cast<size_t>(count)));
    size_t limit = vm.memoryLimit();
    vm.setMemoryLimit(0);  // the room is there; a refusal here would fail the coroutine
    lua_checkstack(thread, count + 2);
    vm.setMemoryLimit(limit);
    return 0;
}

// rethrow(value, positioned): raises the value, a text after the position of the caller of the
// public function below (the function wrap returned), as that function's own error.
int coRethrow(lua_State* L) {
    lua_settop(L, 2);
    if (lua_toboolean(L, 2)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        std::string positioned = callerPosition(L, 1);
        if (text != nullptr) positioned.append(text, length);
        lua_pushlstring(L, positioned.data(), positioned.size());
        positioned = std::string();
        lua_replace(L, 1);
    }
    lua_settop(L, 1);
    return lua_error(L);
}

// Resumes nest on the C stack; past a limit they are refused as Luau refuses them. The count is an
// upvalue shared by wrap and resume, and with resumes from C (resumeThread) through the last
// function returned, whose only upvalue it is. resume and wrap keep the error of a coroutine that
// failed, for coroutine.close. wrap raises an error given as text or as a number with the position
// of its caller, as text. The function wrap returns is public (its first upvalue is the mark of
// such closures): it shows on the stack of the thread that called it while the coroutine runs. It
// tail-calls `finish` with itself, and the frame of `finish` stands for it, so that its coroutine's
// error is raised by it, as Luau's is. The values passed in move to the coroutine: past the few a call
// pays for, each is charged (`charge`) before the room for them is made (`reserve`), which must come
// last before the resume: a charge can read the clock and run a collection, which would take the
// room back. Those passed out are charged by the yield that passes them, or where the coroutine's
// function made them, as any function's results.
const char* const kResumeHelpers = R"(
local create, resume, rethrow, type, typeError, errors, limit, restore, numbertext, public, select, reserve, room,
  charge, stepWork, uncharged = ...
local depth = 0
local function finish(_, co, ok, ...)
  depth = depth - 1
  if ok then return ... end
  local problem = restore((...))
  if errors[co] == nil then errors[co] = problem end
  local kind = type(problem)
  if kind == "number" then problem, kind = numbertext(problem), "string" end
  rethrow(problem, kind == "string")
end
local function wrap(...)
  local f = ...
  if type(f) ~= "function" then return (typeError(1, "function", ...)) end
  local co = create(f)
  local function wrapper(...)
    local _ = public
    local n = depth
    if n >= limit then rethrow("C stack overflow", true) end
    local count = select("#", ...)
    if count > uncharged then charge(count * stepWork) end
    if count > room then reserve(co, count) end
    depth = n + 1
    return finish(wrapper, co, resume(co, ...))
  end
  return wrapper
end
local function record(co, ok, ...)
  depth = depth - 1
  if ok then return ok, ... end
  local problem = restore((...))
  if errors[co] == nil then errors[co] = problem end
  return ok, problem
end
local function resumeCoroutine(...)
  local co = ...
  if type(co) ~= "thread" then return (typeError(1, "thread", ...)) end
  local n = depth
  if n >= limit then return false, "C stack overflow" end
  local count = select("#", ...) - 1
  if count > uncharged then charge(count * stepWork) end
  if count > room then reserve(co, count) end
  depth = n + 1
  return record(co, resume(...))
end
return wrap, resumeCoroutine, function() return depth end, finish
)";

}  // namespace

void openCoroutineLibrary(lua_State* L) {
    lua_getglobal(L, "coroutine");
    int library = lua_gettop(L);
    const luaL_Reg functions[] = {{"create", coCreate},
                                  {"running", coRunning},
                                  {"close", coClose},
                                  {nullptr, nullptr}};
    registerFunctions(L, library, functions);
    // Through the yielding functions' wrapper, which learns what LuaJIT knows of C calls.
    nameFunction(coIsyieldable, "isyieldable");
    pushYieldingFunction(L, coIsyieldable);
    lua_setfield(L, library, "isyieldable");
    pushYieldingFunction(L, coYield);
    lua_setfield(L, library, "yield");

    internalsOf(L).coroutineErrorsRef = weakKeyedTable(L);
    lua_pushcfunction(L, coCreate);
    lua_getfield(L, library, "resume");
    lua_pushcfunction(L, coRethrow);
    lua_getglobal(L, "type");
    lua_pushcfunction(L, helperTypeError);
    pushRef(L, internalsOf(L).coroutineErrorsRef);
    lua_pushnumber(L, kMaxResumeDepth);
    lua_pushcfunction(L, restoreChunkNamesFunction);
    pushRef(L, internalsOf(L).numberTextRef);
    pushPublicClosureMark(L);
    lua_getglobal(L, "select");
    lua_pushcfunction(L, coReserve);
    lua_pushnumber(L, kRoomAtResume);
    pushRef(L, internalsOf(L).largeWorkRef);
    lua_pushnumber(L, static_cast<double>(kStepWork));
    lua_pushnumber(L, kUnchargedValues);
    runHelperChunk(L, kResumeHelpers, 16, 4);
    setArgumentFace(L, -1);
    lua_pop(L, 1);
    internalsOf(L).resumeDepthRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setfield(L, library, "resume");
    lua_setfield(L, library, "wrap");
    lua_pop(L, 1);
}

}  // namespace brivel::vm
