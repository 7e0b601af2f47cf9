#include "script/vm/VmState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <sys/mman.h>

#include "core/Log.h"
#include "script/luau/Lowering.h"
#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/LuaJitHook.h"
#include "script/vm/NumberText.h"
#include "script/vm/Readonly.h"
#include "script/vm/TaggedUserdata.h"
#include "script/vm/ValueTypes.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

const char* const kLockedText = "The metatable is locked";

// Library tables that scripts see through read-only proxies.
const char* const kProxiedLibraries[] = {"string", "table",  "math",   "coroutine", "os",
                                         "debug",  "bit32", "utf8",   "buffer",    "vector"};

// Globals that never reach scripts: loaders, files, packages, the JIT and FFI modules.
const char* const kRemovedGlobals[] = {"load",   "loadstring", "dofile", "loadfile", "module", "require",
                                       "jit",    "io",         "package", "ffi",     "bit"};

// Instructions between two readings of the clock where the watch thread cannot be started: the
// interpreter's count hook reads it, and compiled code is off.
constexpr int kCountedInstructions = 1000;

// Raised from the instruction hook (`inHook`), the error first lets hooks run again, so that an xpcall
// handler it runs can be stopped at the deadline too.
[[noreturn]] void raiseTimeout(lua_State* L, int level, bool inHook = false) {
    std::string message = innermostScriptPosition(L, level) + "Script timeout: exhausted allowed execution time";
    if (inHook) brivel_leave_hook(L);
    raiseRaw(L, message);
}

void instructionHook(lua_State* L, lua_Debug* ar);

// The state's own change of its hook, which the deadline's signal handler, running on the same
// thread, must not fall in the middle of: meanwhile it leaves the hook alone (the watch thread
// interrupts again soon after).
class HookChange {
public:
    explicit HookChange(VmInternals& internals) : internals_(internals) {
        internals_.hookChanging = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~HookChange() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        internals_.hookChanging = 0;
    }
    HookChange(const HookChange&) = delete;
    HookChange& operator=(const HookChange&) = delete;

private:
    VmInternals& internals_;
};

// Sets instructionHook for the next instruction (or the next `count`), in front of the embedder's own
// hook if one is set.
void setInstructionHook(lua_State* L, int count = 1) {
    VmInternals& internals = internalsOf(L);
    HookChange change(internals);
    lua_Hook hook = lua_gethook(L);
    if (hook == instructionHook && lua_gethookcount(L) == count) return;
    if (hook != instructionHook)
        internals.embedderHook = hook != nullptr ? EmbedderHook{hook, lua_gethookmask(L), lua_gethookcount(L)} : EmbedderHook{};
    lua_sethook(L, instructionHook, internals.embedderHook.mask | LUA_MASKCOUNT, count);
}

// Takes instructionHook away, putting back the embedder's own hook it stood in front of.
void removeInstructionHook(lua_State* L) {
    VmInternals& internals = internalsOf(L);
    HookChange change(internals);
    EmbedderHook embedder = std::exchange(internals.embedderHook, EmbedderHook{});
    lua_sethook(L, embedder.hook, embedder.hook != nullptr ? embedder.mask : 0, embedder.count);
}

// Where the watch thread cannot be started, the interpreter reads the clock every so many
// instructions while a deadline is armed; otherwise the hook goes once it has run.
void keepOrRemoveInstructionHook(lua_State* L) {
    const VmInternals& internals = internalsOf(L);
    if (!internals.watched && internals.deadlineArmed) {
        setInstructionHook(L, kCountedInstructions);
    } else {
        removeInstructionHook(L);
    }
}

// The deadline's check: raises the timeout, at the script's line at or above `level`, once the armed
// deadline has passed.
int checkDeadline(lua_State* L, int level, bool inHook = false);

// The count hook, set for the next instruction the interpreter runs; compiled code leaves its trace
// for the interpreter as it starts one or passes a loop while the hook is set. Set by the allocator
// when it asks for a collection (near the cap, after a refusal, after an instruction took memory past
// the cap), it collects the garbage, and raises "not enough memory" if the state still holds more
// than the cap. Set for the deadline (by the watch thread's interruption, once the deadline has
// passed), it raises the timeout at the running script's line, and then goes; once the deadline is
// spent it stays set and raises the timeout before every instruction, so no code runs after the
// error is caught, neither in the protected calls it unwinds through nor in their callers. An
// embedder's own debug hook stays meanwhile: it is called for its events, and put back when this one
// goes (a count of its own starts again then).
void instructionHook(lua_State* L, lua_Debug* ar) {
    VmInternals& internals = internalsOf(L);
    if (ar->event != LUA_HOOKCOUNT) {
        if (internals.embedderHook.hook != nullptr) internals.embedderHook.hook(L, ar);
        return;
    }
    if (internals.collectionPending || internals.capCheckPending) {
        bool check = internals.capCheckPending;
        bool collect = internals.collectionPending;  // not when a cycle has run since it was asked for
        internals.collectionPending = false;
        internals.capCheckPending = false;
        VmState* vm = VmState::from(L);
        if (!(collect ? vm->collect(L) : vm->withinCap()) && check) {
            // LuaJIT's own memory error, as where an allocation is refused (an error handler is not
            // called for it): the allocation of a table, refused.
            internals.refuseNextAllocation = true;
            lua_createtable(L, 0, 0);
            internals.refuseNextAllocation = false;
            raiseRaw(L, "not enough memory");
        }
    }
    // A chunk's first instruction has no line yet; its next one has. LuaJIT's own functions written in
    // Lua (table.remove, table.move: defined at no line) have none at all: the timeout is raised in
    // them, at the line of the script that called them.
    if (lua_getinfo(L, "Sl", ar) && ar->currentline <= 0 && ar->linedefined >= 0) return;
    if (internals.deadlineArmed && internals.deadlineSpent) raiseTimeout(L, 0, true);
    keepOrRemoveInstructionHook(L);
    checkDeadline(L, 0, true);
}

// The watch thread's interruption, in a signal handler on the thread that armed the deadline: sets
// the hook, unless the state is changing it itself (then the watch interrupts again). A hook already
// set is set again from none, which has LuaJIT fill its whole dispatch table anew: a hook set while
// LuaJIT was switching its dispatch (the state's own thread, interrupted) may not have reached every
// instruction.
void interruptForDeadline(DeadlineWatch::Entry* entry) {
    auto* vm = static_cast<VmState*>(entry->owner);
    VmInternals& internals = vm->internals();
    if (internals.hookChanging) return;
    lua_State* L = vm->main();
    HookChange change(internals);
    if (lua_gethook(L) == instructionHook) {
        lua_sethook(L, nullptr, 0, 0);
        lua_sethook(L, instructionHook, internals.embedderHook.mask | LUA_MASKCOUNT, 1);
        return;
    }
    lua_Hook hook = lua_gethook(L);
    internals.embedderHook = hook != nullptr ? EmbedderHook{hook, lua_gethookmask(L), lua_gethookcount(L)} : EmbedderHook{};
    lua_sethook(L, instructionHook, internals.embedderHook.mask | LUA_MASKCOUNT, 1);
}

}  // namespace

namespace {

// Arms the deadline's watch for the state's deadline; where the watch thread cannot be started, the
// state reads the clock by counting instructions from then on, with its compiler off.
void watchDeadline(lua_State* L) {
    VmInternals& internals = internalsOf(L);
    if (internals.watched && DeadlineWatch::arm(&internals.watch, internals.deadline)) return;
    if (internals.watched) {
        internals.watched = false;
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    }
    setInstructionHook(L, kCountedInstructions);
}

// The first timeout re-arms the deadline so that the code handling it gets its time; a second one
// in the same arming spends the deadline, and from then on every check raises at once, and so does
// every instruction (instructionHook), so a protected call cannot keep the script running.
int checkDeadline(lua_State* L, int level, bool inHook) {
    VmInternals& internals = internalsOf(L);
    if (!internals.deadlineArmed) return 0;
    if (!internals.deadlineSpent) {
        if (steadySeconds() <= internals.deadline) return 0;
        if (++internals.timeoutsRaised >= 2) {
            internals.deadlineSpent = true;
            DeadlineWatch::disarm(&internals.watch);
            setInstructionHook(L);
        } else {
            internals.deadline = steadySeconds() + internals.timeout;
            watchDeadline(L);
        }
    }
    raiseTimeout(L, level, inHook);
}

}  // namespace

// At the line of the script that was running, even where a library function called directly by a
// protected call checks the deadline.
int budgetTick(lua_State* L) { return checkDeadline(L, 1); }

namespace {

// The deadline's check of work that the library's Lua-written helpers have LuaJIT's own functions do
// in one call (a text made or joined, a table copied), which no instruction of theirs stops:
// `charge(n)` adds n units to the work charged since the clock was last read, and reads it once that
// reaches `perRead`; `chargeText(n)` charges a text of n bytes about to be made by one of LuaJIT's own
// functions, which builds it in a buffer first: where twice that would not fit below the cap, the
// garbage is collected first, and where the text itself still does not fit, it is refused. Only the
// reading calls into C, so the common path compiles.
const char* const kBudgetHelper = R"(
local tick, largeWork, room, perRead = ...
local work = 0
local function charge(n)
  -- Nothing made is nothing charged: a negative or NaN count would hold the sum back for good.
  if n > 0 then work = work + n end
  if work >= perRead then
    work = 0
    tick()
  end
end
local function chargeText(n)
  charge(n)
  if n >= largeWork then room(n + n, n) end
end
return charge, chargeText
)";

int numberTextSlow(lua_State* L) {
    pushNumberText(L, lua_tonumber(L, 1));
    return 1;
}

// Whole numbers of up to 14 digits read the same in LuaJIT's own conversion, which compiled traces
// keep; the others take the shortest text that reads back to the same number.
const char* const kNumberTextHelper = R"(
local slow = ...
return function(n)
  if n % 1 == 0 and n > -1e14 and n < 1e14 then return n .. "" end
  return slow(n)
end
)";

// What the lowered code's helpers need of the host beyond LuaJIT's functions: metatables as the
// language's operators find them (a value type's own events), and the method-call check of the
// engine's objects (a value type's namecall, a userdata tag's check: setUserdataNamecall). Other
// values pass unchecked; nil, booleans, numbers, functions and threads cannot be indexed.
// A table or string whose method is missing fails as Luau words it, at the call's line: "attempt to
// call a nil value" (LuaJIT would name the method). The common case, a method found in the object or
// along the __index tables of its metatables (a class and those it inherits from), is settled with
// LuaJIT's own functions; otherwise an exact walk of the __index tables decides, and __index
// functions are never called here.
const char* const kRuntimeHostHelpers = R"(
local rawmeta, record, type, userdataCheck, fail, rawget, getmt, strings, real = ...
local function missing(t, k)
  for _ = 1, 100 do
    if rawget(t, k) ~= nil then return false end
    local mt = rawmeta(t)
    if mt == nil then return true end
    local index = rawget(mt, "__index")
    if index == nil then return true end
    if type(index) ~= "table" then return false end
    t = index
  end
  return false
end
-- Whether k is found through the __index tables of metatables, quickly and in compiled code: a
-- metatable that getmetatable answers counts once it has been seen to be the real one (a protected
-- metatable answers its protection), and then for as long as it lives (`real`, weak-keyed). Three levels are written out,
-- so that a call site's trace holds them without a loop of its own.
local function realMetatable(t)
  local mt = getmt(t)
  if real[mt] then return mt end
  if type(mt) == "table" and rawmeta(t) == mt then
    real[mt] = true
    return mt
  end
  return nil
end
local function foundDeeper(t, k)
  for _ = 1, 100 do
    local mt = realMetatable(t)
    if mt == nil then return false end
    local index = rawget(mt, "__index")
    if type(index) ~= "table" then return false end
    if rawget(index, k) ~= nil then return true end
    t = index
  end
  return false
end
local function found(t, k)
  local mt = realMetatable(t)
  if mt == nil then return false end
  local index = rawget(mt, "__index")
  if type(index) ~= "table" then return false end
  if rawget(index, k) ~= nil then return true end
  mt = realMetatable(index)
  if mt == nil then return false end
  index = rawget(mt, "__index")
  if type(index) ~= "table" then return false end
  if rawget(index, k) ~= nil then return true end
  mt = realMetatable(index)
  if mt == nil then return false end
  index = rawget(mt, "__index")
  if type(index) ~= "table" then return false end
  if rawget(index, k) ~= nil then return true end
  return foundDeeper(index, k)
end
local function getmetatable(...)
  local v = ...
  if type(v) == "cdata" then
    local r = record(v)
    if r ~= nil then return r.events end
    return nil
  end
  return rawmeta(v)
end
local function namecall(o, k)
  local kind = type(o)
  if kind == "cdata" then
    local r = record(o)
    if r ~= nil then
      local check = r.namecall
      if check ~= nil then check(o, k) end
    end
  elseif kind == "table" then
    if rawget(o, k) == nil and not found(o, k) and missing(o, k) then
      return (fail("attempt to call a nil value"))
    end
  elseif kind == "userdata" then
    return userdataCheck(o, k)
  elseif kind == "string" then
    if rawget(strings, k) == nil then return (fail("attempt to call a nil value")) end
  else
    return (fail("attempt to index " .. kind .. " with '" .. k .. "'"))
  end
  return o
end
return getmetatable, namecall
)";

int helperFail(lua_State* L) {
    size_t length = 0;
    const char* message = lua_tolstring(L, 1, &length);
    raiseError(L, message != nullptr ? std::string_view(message, length) : std::string_view("error"));
}

// Pushes a read-only proxy of the table at absolute index `library`.
void makeProxy(lua_State* L, VmInternals& internals, int library) {
    lua_newtable(L);  // proxy
    lua_newtable(L);  // its metatable
    lua_pushvalue(L, library);
    lua_setfield(L, -2, "__index");
    // Generalized iteration walks the table behind the proxy, as pairs does.
    lua_rawgeti(L, LUA_REGISTRYINDEX, internals.globalsRef);
    lua_getfield(L, -1, "pairs");
    lua_remove(L, -2);
    lua_setfield(L, -2, "__iter");
    lua_pushcfunction(L, raiseReadonly);
    lua_setfield(L, -2, "__newindex");
    lua_pushstring(L, kLockedText);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, internals.frozenRef);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 0);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, internals.proxiesRef);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, library);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Names the Lua-written functions of the table at the top by their keys, unless named already.
void nameHelpersOf(lua_State* L, const VmInternals& internals) {
    int table = lua_gettop(L);
    pushRef(L, internals.helperNamesRef);
    int names = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION && !lua_iscfunction(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, names);
            bool named = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!named) {
                lua_pushvalue(L, -1);
                lua_pushvalue(L, -3);
                lua_rawset(L, names);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Library functions written in Lua are known by their names in errors and debug.info, as C ones are
// (what a protected call of one shows, for instance).
void nameLibraryHelpers(lua_State* L, const VmInternals& internals) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    nameHelpersOf(L, internals);
    lua_pop(L, 1);
    for (const char* name : kProxiedLibraries) {
        lua_getglobal(L, name);
        if (lua_istable(L, -1)) nameHelpersOf(L, internals);
        lua_pop(L, 1);
    }
}

int openAll(lua_State* L) {
    VmInternals& internals = internalsOf(L);
    const struct {
        const char* name;
        lua_CFunction open;
    } builtins[] = {{"", luaopen_base},       {"table", luaopen_table}, {"string", luaopen_string},
                    {"math", luaopen_math},   {"os", luaopen_os},       {"debug", luaopen_debug},
                    {"bit", luaopen_bit},     {"jit", luaopen_jit}};
    // Opening the JIT module is what switches the compiler on; the module itself is removed below.
    for (const auto& builtin : builtins) {
        lua_pushcfunction(L, builtin.open);
        lua_pushstring(L, builtin.name);
        lua_call(L, 1, 0);
    }
    // The compiler counts the tail calls of a trace against its loop unroll limit (15), and lowered
    // code makes one of every returned call: with the default, a loop through a few more returned
    // calls would abort and stay interpreted.
    lua_getglobal(L, "jit");
    lua_getfield(L, -1, "opt");
    lua_getfield(L, -1, "start");
    lua_pushliteral(L, "loopunroll=60");
    lua_call(L, 1, 0);
    lua_pop(L, 2);

    internals.frozenRef = weakKeyedTable(L);
    internals.proxiesRef = weakKeyedTable(L);
    internals.anchorsRef = weakKeyedTable(L);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, raiseReadonly);
    lua_setfield(L, -2, "__newindex");
    lua_pushstring(L, kLockedText);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    internals.helperEnvRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    internals.globalsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "pcall");
    internals.pcallFunction = lua_topointer(L, -1);
    lua_getglobal(L, "xpcall");
    internals.xpcallFunction = lua_topointer(L, -1);
    lua_pop(L, 2);

    lua_pushcfunction(L, numberTextSlow);
    runHelperChunk(L, kNumberTextHelper, 1, 1);
    internals.numberTextRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, helperFail);
    internals.helperFailRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // LuaJIT's own versions of the base functions the sandbox replaces: compiled traces keep them, so
    // the replacements call them on their common paths.
    lua_newtable(L);
    for (const char* name : {"rawset", "setmetatable", "getmetatable", "pcall", "xpcall", "error", "tonumber"}) {
        lua_getglobal(L, name);
        lua_setfield(L, -2, name);
    }
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "isyieldable");
    lua_setfield(L, -3, "isyieldable");
    lua_pop(L, 1);
    internals.builtinsRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // The FFI stays private to the helpers: no global, no loaded-module entry.
    lua_pushcfunction(L, luaopen_ffi);
    lua_call(L, 0, 1);
    internals.ffiRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "ffi");
    }
    lua_pop(L, 1);
    internals.helperNamesRef = weakKeyedTable(L);
    internals.stackFacesRef = weakKeyedTable(L);
    internals.internalCalleesRef = weakKeyedTable(L);
    internals.heldFacesRef = weakKeyedTable(L);
    lua_newtable(L);
    internals.publicClosureMarkRef = luaL_ref(L, LUA_REGISTRYINDEX);
    openValueTypes(L);

    // First: library helpers charge the work LuaJIT's own functions do for them.
    lua_pushcfunction(L, budgetTick);
    lua_pushnumber(L, static_cast<double>(kLargeWork));
    lua_pushcfunction(L, makeRoomFunction);
    lua_pushnumber(L, static_cast<double>(kWorkPerClockRead));
    runHelperChunk(L, kBudgetHelper, 4, 2);
    internals.largeTextRef = luaL_ref(L, LUA_REGISTRYINDEX);
    internals.largeWorkRef = luaL_ref(L, LUA_REGISTRYINDEX);

    openBaseLibrary(L);
    openTableLibrary(L);
    openMathLibrary(L);
    openStringLibrary(L);
    openBit32Library(L);
    openUtf8Library(L);
    openCoroutineLibrary(L);
    openOsLibrary(L);
    openDebugLibrary(L);
    openBufferLibrary(L);
    openVectorLibrary(L);

    for (const char* name : kRemovedGlobals) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    nameLibraryHelpers(L, internals);

    // The string metatable keeps the real library as __index but cannot be read or replaced.
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_pushstring(L, kLockedText);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 2);

    for (const char* name : kProxiedLibraries) {
        lua_getglobal(L, name);
        makeProxy(L, internals, lua_gettop(L));
        lua_setglobal(L, name);
        lua_pop(L, 1);
    }

    // getmetatable("") answers a read-only table whose __index is the (read-only) string library.
    lua_createtable(L, 0, 1);
    lua_getglobal(L, "string");
    lua_setfield(L, -2, "__index");
    makeProxy(L, internals, lua_gettop(L));
    internals.stringMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);

    // getmetatable of a vector answers its metatable through a read-only proxy.
    pushRef(L, internals.valueKitRef);
    lua_getfield(L, -1, "vector");
    lua_getfield(L, -1, "record");
    lua_getfield(L, -1, "metatable");
    makeProxy(L, internals, lua_gettop(L));
    internals.vectorMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 4);

    // Scripts' `type`, set as the global once the runtime below has taken LuaJIT's own.
    pushTypeFunction(L);
    int typeRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // The helpers of lowered Luau (floor division, iteration, interpolation, method calls), read-only,
    // which the loader hands each chunk and no script can name.
    std::string_view runtime = luau::loweringRuntimeSource();
    if (luaL_loadbuffer(L, runtime.data(), runtime.size(), kHelperChunk) != 0) lua_error(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, internals.helperEnvRef);
    lua_setfenv(L, -2);
    lua_newtable(L);
    lua_pushcfunction(L, rawMetatable);
    pushRef(L, internals.valueKitRef);
    lua_getfield(L, -1, "record");
    lua_remove(L, -2);
    lua_getglobal(L, "type");
    lua_pushcfunction(L, userdataNamecall);
    pushRef(L, internals.helperFailRef);
    lua_getglobal(L, "rawget");
    pushBuiltin(L, "getmetatable");
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_getfield(L, -1, "__index");  // the string library itself
    lua_replace(L, -3);
    lua_pop(L, 1);
    int real = weakKeyedTable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, real);
    luaL_unref(L, LUA_REGISTRYINDEX, real);
    runHelperChunk(L, kRuntimeHostHelpers, 9, 2);
    lua_setfield(L, -3, "namecall");
    lua_setfield(L, -2, "getmetatable");
    pushRef(L, typeRef);
    lua_setfield(L, -2, "scripttype");
    lua_rawgeti(L, LUA_REGISTRYINDEX, internals.tostringRef);
    lua_setfield(L, -2, "tostring");
    pushRef(L, internals.numberTextRef);
    lua_setfield(L, -2, "numbertext");
    pushRef(L, internals.helperFailRef);
    lua_setfield(L, -2, "fail");
    lua_pushcfunction(L, callAcrossBoundary);
    lua_setfield(L, -2, "boundary");
    for (const char* name : {"type", "tonumber", "rawget", "next"}) {
        lua_getglobal(L, name);
        lua_setfield(L, -2, name);
    }
    pushRef(L, internals.helperErrorRef);
    lua_setfield(L, -2, "error");
    lua_getglobal(L, "math");
    lua_getfield(L, -1, "floor");
    lua_setfield(L, -3, "floor");
    lua_pop(L, 1);
    lua_call(L, 1, 1);
    makeProxy(L, internals, lua_gettop(L));
    internals.runtimeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);

    pushRef(L, typeRef);
    lua_setglobal(L, "type");
    luaL_unref(L, LUA_REGISTRYINDEX, typeRef);

    registerPublicFunctions(L);
    // The runtime's functions stand for instructions of the script's: they, and what they hold, are
    // no level of their own (marked once what the library's public functions hold is known).
    pushRef(L, internals.proxiesRef);
    pushRef(L, internals.runtimeRef);
    lua_rawget(L, -2);
    hideHeldFunctions(L, -1);
    lua_pop(L, 2);
    lua_pushliteral(L, "Luau");
    lua_setglobal(L, "_VERSION");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    makeProxy(L, internals, lua_gettop(L));
    lua_pushvalue(L, -1);
    internals.globalsProxyRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setglobal(L, "_G");
    lua_pop(L, 1);
    return 0;
}

}  // namespace

void pushReadonlyProxy(lua_State* L, int index) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    makeProxy(L, internalsOf(L), index);
}

bool isReadonlyTable(lua_State* L, int index) { return isFrozenTable(L, index); }

double steadySeconds() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) / 1e9;
}

VmInternals& internalsOf(lua_State* L) { return VmState::from(L)->internals(); }

void checkRoom(lua_State* L, size_t current, size_t more) {
    VmState* vm = VmState::from(L);
    if (vm->memoryLimit() == 0) return;
    auto fits = [&] {
        size_t room = vm->memoryRoom();
        return more <= room && current <= room - more;
    };
    if (fits()) return;
    // What a failed allocation left (a caught "not enough memory") is garbage the collector has not
    // reached yet: collect it before refusing.
    vm->collect(L);
    if (!fits()) raiseRaw(L, "not enough memory");
}

void makeRoom(lua_State* L, size_t bytes, size_t least) {
    VmState* vm = VmState::from(L);
    if (bytes <= vm->memoryRoom()) return;
    vm->collect(L);
    if (least > vm->memoryRoom()) raiseRaw(L, "not enough memory");
}

int makeRoomFunction(lua_State* L) {
    auto bytes = [&](int index) {
        double value = lua_tonumber(L, index);
        return value >= 0x1p62 ? size_t{1} << 62 : value > 0 ? static_cast<size_t>(value) : size_t{0};
    };
    makeRoom(L, bytes(1), bytes(2));
    return 0;
}

int rawMetatable(lua_State* L) {
    if (!lua_getmetatable(L, 1)) lua_pushnil(L);
    return 1;
}

void pushBuiltin(lua_State* L, const char* name) {
    pushRef(L, internalsOf(L).builtinsRef);
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
}

void runHelperChunk(lua_State* L, const char* source, int nargs, int nresults) {
    if (luaL_loadbuffer(L, source, std::strlen(source), kHelperChunk) != 0) lua_error(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).helperEnvRef);
    lua_setfenv(L, -2);
    lua_insert(L, -(nargs + 1));
    lua_call(L, nargs, nresults);
}

int weakKeyedTable(lua_State* L) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

int raiseReadonly(lua_State* L) { raiseError(L, "attempt to modify a readonly table"); }

bool isFrozenTable(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE) return false;
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).frozenRef);
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    bool frozen = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return frozen;
}

namespace {

// The state whose allocator LuaJIT does not call for the moment, on this thread: while it is closed,
// and while the layout's probe runs behind an allocator of its own. Code that runs then (finalizers,
// the probe) still finds it.
thread_local VmState* stateBehindOtherAllocator = nullptr;

class BehindOtherAllocator {
public:
    explicit BehindOtherAllocator(VmState* state) : previous_(stateBehindOtherAllocator) {
        stateBehindOtherAllocator = state;
    }
    ~BehindOtherAllocator() { stateBehindOtherAllocator = previous_; }
    BehindOtherAllocator(const BehindOtherAllocator&) = delete;
    BehindOtherAllocator& operator=(const BehindOtherAllocator&) = delete;

private:
    VmState* previous_;
};

// Said once in a process: every state made there has its compiler off.
void logUnknownLayout(const char* failure) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    Log::write(LogLevel::Warn, "Script",
               std::string("LuaJIT's compiler is off in every script state: LuaJIT's internal layout is not the one "
                           "this build reads (") +
                   failure + "), so compiled code could not be refused an allocation at the memory cap");
}

// Said once for each state made while the deadline's watch thread could not be started.
void logUnwatched() {
    Log::write(LogLevel::Warn, "Script",
               "The script deadline's watch thread could not be started (a thread limit?): this script state "
               "checks its deadline by counting instructions, with its compiler off");
}

// LuaJIT's own pacing of its incremental collector, which a state keeps while it holds less than
// half its cap.
constexpr int kLuaJitPause = LUAI_GCPAUSE;
constexpr int kLuaJitStepMultiplier = LUAI_GCMUL;

// Collections the allocator asks for are this much allocation apart at least.
constexpr size_t kLeastRoomBetweenCollections = size_t{64} << 10;

}  // namespace

VmState::VmState(const VmOptions& options) : limit_(options.memoryLimit), internals_(std::make_unique<VmInternals>()) {
    internals_->printSink = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    };
    size_t limit = limit_;
    limit_ = 0;  // the libraries always fit; the cap applies to scripts
    // LuaJIT's built-in allocator is much faster than the C library's; it is kept behind the
    // counting allocator, which takes over with the bytes already allocated.
    main_ = luaL_newstate();
    if (main_ == nullptr) throw std::runtime_error("cannot create the Luau state");
    baseAllocate_ = lua_getallocf(main_, &baseAllocatorData_);
    used_ = static_cast<size_t>(lua_gc(main_, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(main_, LUA_GCCOUNTB, 0));
    lua_setallocf(main_, &VmState::allocate, this);
    auto openAndMark = [](lua_State* L) {
        openAll(L);
        // The mark whose finalizer runs once in every collection cycle (cycleEnded).
        lua_newtable(L);
        lua_pushcfunction(L, &VmState::cycleEnded);
        lua_setfield(L, -2, "__gc");
        internalsOf(L).cycleMarkRef = luaL_ref(L, LUA_REGISTRYINDEX);
        from(L)->markNextCycle(L);
        return 0;
    };
    if (lua_cpcall(main_, openAndMark, nullptr) != 0) {
        std::string error = lua_tostring(main_, -1) ? lua_tostring(main_, -1) : "unknown error";
        close();
        throw std::runtime_error("cannot create the Luau state: " + error);
    }
    // Compiled code can only be refused an allocation where LuaJIT's state can be read and set
    // right for the error; where it cannot, no code is compiled.
    bool located = false;
    {
        BehindOtherAllocator probing(this);
        located = internals_->luajit.locate(main_, &VmState::allocate, this);
    }
    if (!located) {
        luaJIT_setmode(main_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        logUnknownLayout(internals_->luajit.failure());
    }
    startWatch();
    limit_ = limit;
}

void VmState::close() {
    DeadlineWatch::remove(&internals_->watch);
    BehindOtherAllocator closing(this);
    closing_ = true;
    // LuaJIT releases its allocator's arena only when that allocator is the state's own at close.
    lua_setallocf(main_, baseAllocate_, baseAllocatorData_);
    lua_close(main_);
    main_ = nullptr;
}

VmState::~VmState() {
    if (main_ != nullptr) close();
}

VmState* VmState::from(lua_State* L) {
    void* ud = nullptr;
    lua_Alloc allocator = lua_getallocf(L, &ud);
    return allocator == &VmState::allocate ? static_cast<VmState*>(ud) : stateBehindOtherAllocator;
}

void* VmState::allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* self = static_cast<VmState*>(ud);
    if (newSize != 0) return self->allocateBlock(block, oldSize, newSize);
    size_t old = block != nullptr ? oldSize : 0;
    self->used_ = self->used_ >= old ? self->used_ - old : 0;
    return self->baseAllocate_(self->baseAllocatorData_, block, oldSize, 0);  // null, as LuaJIT frees
}

namespace {

// A block this large is mapped by itself; its new memory is touched first by the one call that made
// it (a long text, a table's array, a buffer), which the deadline cannot stop part way.
constexpr size_t kLargeBlock = size_t{8} << 20;

// Has the system back the block with large pages where it can: each page fault then maps 2 MiB
// instead of 4 KiB, and a value of hundreds of MB is made several times faster.
void adviseLargePages(void* block, size_t size) {
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    uintptr_t last = (reinterpret_cast<uintptr_t>(block) + size) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void* VmState::allocateBlock(void* block, size_t oldSize, size_t newSize) {
    size_t old = block != nullptr ? oldSize : 0;
    size_t wouldHold = used_ - old + newSize;
    if (limit_ != 0 && newSize > old && wouldHold > limit_ && collecting_ == 0 && refuseAllocation(wouldHold)) return nullptr;
    void* result = baseAllocate_(baseAllocatorData_, block, oldSize, newSize);
    if (result == nullptr) return nullptr;
    if (newSize >= kLargeBlock) adviseLargePages(result, newSize);
    used_ = wouldHold;
    if (wouldHold > collectAt_) askForCollection();
    return result;
}

// Out of line, so that the allocations below the cap save no registers for it.
bool VmState::refuseAllocation(size_t wouldHold) {
    if (!internals_->refuseNextAllocation && grantPastCap(wouldHold)) return false;
    if (!internals_->luajit.prepareRefusal()) return false;
    internals_->refuseNextAllocation = false;
    internals_->capCheckPending = false;  // the refusal is the error that check would raise
    refusedSinceCollection_ = true;
    askForCollection();
    return true;
}

// An instruction of interpreted code may take memory past the cap, up to a small margin: before the
// next instruction the garbage is collected and the cap checked (instructionHook), so that what the
// script dropped just before counts as free even where LuaJIT allocates without a collector check
// first (growing a table). Elsewhere (compiled code, library functions) the next instruction may be
// far, or outside the protected call: there the allocation is refused.
bool VmState::grantPastCap(size_t wouldHold) {
    const LuaJitLayout& luajit = internals_->luajit;
    // Where the layout is not located nothing can ready LuaJIT for a refusal: a stack growing for a
    // function's entry, or one of LuaJIT's own fast functions, would have LuaJIT write the error
    // outside the frame (past the stack's end, or over a slot the caller still uses). Every block is
    // granted there, and the next instruction checks the cap.
    if (luajit.located() && (wouldHold > limit_ + kMemoryPastCap || !luajit.inInterpretedInstruction())) return false;
    collectAtNextInstruction();
    internals_->capCheckPending = true;
    return true;
}

// Compiled code gets there too: it leaves its trace for the interpreter as it starts one or passes a
// loop while the hook is set.
void VmState::collectAtNextInstruction() {
    internals_->collectionPending = true;
    setInstructionHook(main_);
}

// LuaJIT's next collector check, which compiled code makes too (once a loop pass that allocates
// objects, before the allocation in interpreted code and in library functions), runs a whole cycle.
// Only fields are set: an allocation is no place to collect (LuaJIT's objects may be half made there).
void VmState::collectAtNextCheck() {
    lua_gc(main_, LUA_GCSETSTEPMUL, 0);  // a step runs the cycle to its end
    lua_gc(main_, LUA_GCRESTART, 0);     // the next check steps: the threshold is what is held
}

// LuaJIT starts a collection once memory reaches twice what the last one kept: from half the cap on,
// that is past the cap, and garbage would fill it until the script's allocations are refused. From
// there, each time memory has taken half the room the last collection left, and after every
// refusal, the allocator has a whole cycle run at LuaJIT's next collector check, and at the next
// instruction the interpreter runs (which comes first in interpreted code that grows tables, which
// checks nothing). The collection after a refusal comes before the script has dropped what it will
// drop on the error: another one follows soon after.
void VmState::askForCollection() {
    if (limit_ == 0 || used_ < limit_ / 2) {
        collectAt_ = limit_ != 0 ? limit_ / 2 : used_ + kLeastRoomBetweenCollections;
        return;
    }
    collectAtNextCheck();
    collectAtNextInstruction();
    collectAt_ = SIZE_MAX;  // until the cycle has run (cycleEnded)
}

void VmState::askForCollectionForTesting() {
    collectAtNextCheck();
    collectAtNextInstruction();
    collectAt_ = SIZE_MAX;
}

// The finalizer of the cycle mark, which no one holds: it runs in every collection cycle, once the
// garbage is swept, whichever check or call ran the cycle. It sets the pace of the next ones, and
// leaves a new mark for the next cycle.
int VmState::cycleEnded(lua_State* L) {
    VmState* vm = from(L);
    if (vm == nullptr || vm->closing_) return 0;
    ++vm->cycles_;
    vm->internals_->collectionPending = false;
    vm->markNextCycle(L);
    vm->paceCollections();
    return 0;
}

void VmState::markNextCycle(lua_State* L) {
    size_t limit = limit_;
    limit_ = 0;  // the mark is the state's own, never refused
    lua_newuserdata(L, 0);
    pushRef(L, internals_->cycleMarkRef);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    limit_ = limit;
}

// After a cycle, with what it kept held: below half the cap LuaJIT paces its own incremental steps
// (its next cycle starts at twice what this one kept, below the cap), and the allocator asks for a
// whole cycle once memory reaches half the cap. From there the allocator asks for one each time
// memory has taken half the room this one left (64 KiB after a refusal), and every step LuaJIT runs
// is a whole cycle; its own threshold, which it sets at the end of a cycle from the pause, lands
// just past the allocator's mark, which brings the threshold down to what is held when memory gets
// there.
void VmState::paceCollections() {
    size_t kept = used_;
    if (limit_ == 0 || (kept < limit_ / 2 && !refusedSinceCollection_)) {
        lua_gc(main_, LUA_GCSETSTEPMUL, kLuaJitStepMultiplier);
        lua_gc(main_, LUA_GCSETPAUSE, kLuaJitPause);
        collectAt_ = limit_ != 0 ? limit_ / 2 : kept + kLeastRoomBetweenCollections;
    } else {
        size_t room = limit_ > kept ? limit_ - kept : 0;
        size_t next = refusedSinceCollection_ ? kLeastRoomBetweenCollections : std::max(room / 2, kLeastRoomBetweenCollections);
        collectAt_ = kept + next;
        size_t pause = collectAt_ / std::max<size_t>(kept / 100, 1) + 1;
        lua_gc(main_, LUA_GCSETSTEPMUL, 0);
        lua_gc(main_, LUA_GCSETPAUSE, static_cast<int>(std::clamp<size_t>(pause, 101, 1000)));
    }
    refusedSinceCollection_ = false;
}

// What a collection allocates (the stack its finalizers run on, what they make) is never refused: an
// error cannot leave a collection cleanly, and LuaJIT raises one from a finalizer on the thread that
// collects. The cap is checked once the collection is done.
bool VmState::collect(lua_State* L) {
    uint64_t cycles = cycles_;
    ++collecting_;
    lua_gc(L, LUA_GCCOLLECT, 0);
    --collecting_;
    if (cycles_ == cycles) paceCollections();  // no mark was finalized (the state is closing)
    return withinCap();
}

void VmState::setPrintSink(std::function<void(std::string_view)> sink) { internals_->printSink = std::move(sink); }

void VmState::armDeadline(double seconds) {
    internals_->timeout = seconds;
    internals_->deadline = steadySeconds() + seconds;
    internals_->deadlineArmed = true;
    internals_->timeoutsRaised = 0;
    restoreBudget();
    watchDeadline(main_);
}

void VmState::disarmDeadline() {
    internals_->deadlineArmed = false;
    DeadlineWatch::disarm(&internals_->watch);
    restoreBudget();
}

void VmState::restoreBudget() {
    if (lua_gethook(main_) == instructionHook && !internals_->collectionPending && !internals_->capCheckPending) {
        removeInstructionHook(main_);
    }
    internals_->deadlineSpent = false;
}

bool VmState::deadlineArmed() const { return internals_->deadlineArmed; }

// The clock is read as the work adds up, and at once when the watch thread has found the deadline
// past.
WorkMeter::WorkMeter(lua_State* L) : L_(L) {
    VmInternals& internals = internalsOf(L);
    work_ = &internals.work;
    passed_ = &internals.watch.passed;
}

void WorkMeter::readClock() {
    *work_ = 0;
    budgetTick(L_);
}

void chargeWork(lua_State* L, size_t units) { WorkMeter(L).add(units); }

const std::atomic<bool>* deadlinePassedFlag(lua_State* L) { return &internalsOf(L).watch.passed; }

// Where the watch thread cannot be started, the state's compiler is off, and the interpreter reads
// the clock every so many instructions while a deadline is armed.
void VmState::startWatch() {
    VmInternals& internals = *internals_;
    internals.watch.owner = this;
    internals.watch.interrupt = interruptForDeadline;
    internals.watched = DeadlineWatch::add(&internals.watch);
    if (!internals.watched) {
        luaJIT_setmode(main_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        logUnwatched();
    }
}

}  // namespace brivel::vm
