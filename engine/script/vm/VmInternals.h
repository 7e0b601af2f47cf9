#pragma once

// Per-state data shared by the VM layer's own files. Not for the host.

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "script/vm/DeadlineWatch.h"
#include "script/vm/LuaJitLayout.h"
#include "script/vm/ValueTypes.h"
#include "script/vm/VmState.h"

namespace brivel::vm {

struct TagInfo {
    const void* metatable = nullptr;  // identity of the tag's metatable
    int metatableRef = LUA_NOREF;
    void (*destructor)(void*) = nullptr;
    void (*namecall)(lua_State*, void*, std::string_view, const void*) = nullptr;  // the method-call check
    const void* namecallContext = nullptr;
};

// A debug hook of the embedder's own, with its mask and count.
struct EmbedderHook {
    lua_Hook hook = nullptr;
    int mask = 0;
    int count = 0;
};

struct VmInternals {
    std::function<void(std::string_view)> printSink;
    std::vector<TagInfo> tags;  // indexed by tag
    int globalsRef = LUA_NOREF;    // the shared globals table
    int globalsProxyRef = LUA_NOREF;  // its read-only proxy, the `_G` scripts see
    int proxyMetatableGuardRef = LUA_NOREF;  // metatable of newproxy metatables: no __gc
    int frozenRef = LUA_NOREF;     // weak-keyed: frozen table -> original metatable or false
    int proxiesRef = LUA_NOREF;    // weak-keyed: read-only library proxy -> library table
    int anchorsRef = LUA_NOREF;    // weak-keyed: thread -> holder of its thread data
    int helperEnvRef = LUA_NOREF;  // the empty locked environment of Lua-written helpers
    int tostringRef = LUA_NOREF;   // the sandbox's tostring
    int coroutineErrorsRef = LUA_NOREF;  // weak-keyed: failed coroutine -> its error value
    int numberTextRef = LUA_NOREF;  // number -> its Luau text, in Lua with a C slow path
    int helperFailRef = LUA_NOREF;  // fail(message): raises at the calling script's line
    int helperErrorRef = LUA_NOREF;  // error for helpers: levels count LuaJIT's frames, hidden ones too
    int resumeDepthRef = LUA_NOREF;  // function whose upvalue 1 counts the resumes in progress (C and Lua)
    int stringMetatableRef = LUA_NOREF;  // what getmetatable("") answers: read-only {__index = string}
    int vectorMetatableRef = LUA_NOREF;  // what getmetatable of a vector answers: its metatable, read-only
    int bufferMetatableRef = LUA_NOREF;
    int builtinsRef = LUA_NOREF;  // LuaJIT's own base functions that the sandbox replaces, by name
    int stackFacesRef = LUA_NOREF;  // weak-keyed: function -> the public function its frames show (CallStack.h)
    int internalCalleesRef = LUA_NOREF;  // weak-keyed: public function -> public function it calls itself
    int heldFacesRef = LUA_NOREF;  // weak-keyed: internal function -> the public function holding it, or false
    int publicClosureMarkRef = LUA_NOREF;  // first upvalue of the closures helpers make for scripts
    int functionConstantsRef = LUA_NOREF;  // jit.util.funck: where a script function's name is found
    uint64_t randomState = 0;  // math.random's generator
    const void* pcallFunction = nullptr;
    const void* xpcallFunction = nullptr;
    const void* callbackLoops[2] = {};  // LuaJIT's own foreach and foreachi: no yield crosses them
    bool deadlineArmed = false;
    double deadline = 0;
    double timeout = 0;
    int timeoutsRaised = 0;   // since the deadline was armed
    bool deadlineSpent = false;  // a second timeout fell: every check raises until re-armed
    bool collectionPending = false;  // the allocator asked for a collection at the next instruction
    bool capCheckPending = false;  // an instruction took memory past the cap: raise if the collection leaves it past
    bool refuseNextAllocation = false;  // past the cap: the allocator refuses, as it does at the cap
    EmbedderHook embedderHook;  // the embedder's own hook, while the instruction hook stands in front of it
    int cycleMarkRef = LUA_NOREF;  // metatable of the mark whose finalizer runs once a collection cycle
    size_t work = 0;  // units charged by C functions since the clock was last read (chargeWork)
    DeadlineWatch::Entry watch;  // the deadline as the watch thread reads it, and the flag it raises
    bool watched = false;        // the watch thread runs for this state
    volatile std::sig_atomic_t hookChanging = 0;  // the state is changing its hook (VmState.cpp)
    int runtimeRef = LUA_NOREF;  // the lowered code's helpers, which chunks are loaded with
    int largeWorkRef = LUA_NOREF;  // charge(n): n units of work done by a Lua-written helper
    int largeTextRef = LUA_NOREF;  // chargeText(n): charge(n) for a text of n bytes, with room made for it
    int gsubDepth = 0;  // string.gsub calls in progress, nested through replacement functions
    int ffiRef = LUA_NOREF;  // the FFI module: only helper chunks get it
    int helperNamesRef = LUA_NOREF;  // weak-keyed: library function -> its name (errors call a Lua-written one by it)
    int valueKitRef = LUA_NOREF;  // the kit of value-type chunks (ValueTypes.h)
    int valueTagOfRef = LUA_NOREF;  // tagOf(v): the value type tag of v, or 0
    std::vector<std::string> valueTypeNames;  // by tag
    std::vector<size_t> valueTypeSizes;       // by tag: bytes of the payload
    std::vector<int> valueTypeCtypeRefs;      // by tag: the C type
    int ffiNewRef = LUA_NOREF;                // ffi.new
    std::vector<uint8_t> valueTagByCtypeId;   // C type number -> value type tag, 0 for none
    bool ctypeIdReadable = false;             // a value's C type number can be read from its header
    LuaJitLayout luajit;  // located: the allocator refuses safely in compiled code, else the compiler is off
    int sizesRef = LUA_NOREF;  // weak-keyed: buffer -> its length in bytes
    // Chunks whose names LuaJIT would cut in its messages are loaded under a short alias:
    // alias -> name as given, and back.
    std::unordered_map<std::string, std::string> chunkNames;
    std::unordered_map<std::string, std::string> chunkAliases;
    // Whether a yield in the innermost running yielding function would cross no C call, as LuaJIT
    // answered its Lua wrapper.
    struct YieldRecord {
        lua_State* thread = nullptr;
        bool canYield = false;
    } yieldProbe;
};

// What lua_type answers for the FFI's values, which lua.h does not name.
inline constexpr int kCdataType = 10;
static_assert(kCdataType == kValueTypeKind);

VmInternals& internalsOf(lua_State* L);

// The longest chunk name LuaJIT writes out whole in its messages (its LUA_IDSIZE less one).
inline constexpr size_t kLongestWholeChunkName = 59;

// The chunk name LuaJIT is given for a script's `name`: the name itself, or for a longer one an alias
// that messages are written back from (restoreChunkNames).
std::string chunkAlias(lua_State* L, const std::string& name);
// Rewrites every alias in the error value at `index`, when it is a string, to the name it stands for.
void restoreChunkNames(lua_State* L, int index);
// restore(value): the value, its aliases rewritten (for Lua-written helpers that catch errors).
int restoreChunkNamesFunction(lua_State* L);

// Source name of the Lua-written library helpers; frames with it are hidden like C frames.
inline constexpr const char* kHelperChunk = "=[C]";

// Compiles a helper chunk with the empty helper environment and calls it with the `nargs` values on top
// of the stack; leaves its `nresults` results. Raises on failure (a fault of the layer itself).
void runHelperChunk(lua_State* L, const char* source, int nargs, int nresults);

// Library openers, called in order by the state's constructor (in protected mode).
void openBaseLibrary(lua_State* L);
void openTableLibrary(lua_State* L);
void openMathLibrary(lua_State* L);
void openStringLibrary(lua_State* L);
void openBit32Library(lua_State* L);
void openUtf8Library(lua_State* L);
void openCoroutineLibrary(lua_State* L);
void openOsLibrary(lua_State* L);
void openDebugLibrary(lua_State* L);
void openBufferLibrary(lua_State* L);
void openVectorLibrary(lua_State* L);
// Pushes the `type` that scripts see (a value type is "userdata", the vector "vector", a buffer
// "buffer"); helpers keep LuaJIT's own. Needs the buffer library opened.
void pushTypeFunction(lua_State* L);

// Nested resumes past this many are refused with "C stack overflow", as Luau's C call limit does.
inline constexpr int kMaxResumeDepth = 200;

// boundary(f, ...): calls f from C and returns its results, so that nothing f calls can yield through
// it (as in the language, where a metamethod such as __tostring or __iter is called from C).
int callAcrossBoundary(lua_State* L);

// Stack levels that a yield check looks at one by one for metamethod calls and C calls; below them,
// only C calls are seen (through LuaJIT's own record), so a yield this far above a metamethod call
// is not refused.
inline constexpr int kExactYieldLevels = 100;

// Raises "attempt to modify a readonly table" at the calling script's line.
int raiseReadonly(lua_State* L);
// Whether the table at `index` is frozen (or a read-only library proxy).
bool isFrozenTable(lua_State* L, int index);

double steadySeconds();

// Text that a library function builds outside the state's memory (a result string before it is
// pushed, a printed line) counts against the cap too: raises "not enough memory" when `current`
// bytes built plus `more` to add pass the room the cap leaves, even after a full collection.
void checkRoom(lua_State* L, size_t current, size_t more);
// checkRoom for text that becomes the function's result: it is copied into the state while it is
// still held outside, so both copies must fit.
inline void checkResultRoom(lua_State* L, size_t current, size_t more) { checkRoom(L, 2 * current, 2 * more); }

// A block of `bytes` that a library function is about to allocate, `least` of them at the least:
// where it would take the state past its cap, the garbage is collected first, so that what the script
// dropped makes room for it (nothing can collect inside the allocation, and a refusal there can come
// where LuaJIT cannot raise it cleanly); where `least` bytes still do not fit, raises "not enough
// memory" as checkRoom does. Call it only from a C function a script called.
void makeRoom(lua_State* L, size_t bytes, size_t least);
// makeRoom as a function for the library's Lua-written helpers: room(bytes, least).
int makeRoomFunction(lua_State* L);

// The deadline's charge for reading the value at `index` as a number: a text is read through (its spaces
// and leading zeros can run long).
inline void checkNumberText(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) chargeWork(L, lua_objlen(L, index) * kByteWork);
}

// string.find, match, gmatch and gsub on LuaJIT's pattern language, charging their work as they go.
int patternFind(lua_State* L);
int patternMatch(lua_State* L);
int patternGmatch(lua_State* L);
int patternGsub(lua_State* L);
// Names the iterator gmatch hands out for the stack and errors: it has no name, as Luau's.
void nameGmatchIterator();

// A new table with weak keys, anchored in the registry; returns its reference.
int weakKeyedTable(lua_State* L);

// Sets each function as a field of the table at absolute index `table` and names it for errors.
void registerFunctions(lua_State* L, int table, const luaL_Reg* functions);

// helperTypeError(n, expected, ...): the argument type error of a Lua-written helper, whose own
// arguments follow; the function name is the helper's.
int helperTypeError(lua_State* L);
// helperArgumentError(n, detail): an argument error of a Lua-written helper, named after the helper.
int helperArgumentError(lua_State* L);
// Pushes the registry value `ref`.
inline void pushRef(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }
// Pushes LuaJIT's own base function `name` (one the sandbox replaces).
void pushBuiltin(lua_State* L, const char* name);
// rawMetatable(v): v's metatable, or nil, past any __metatable field (as the VM's own operators
// look it up).
int rawMetatable(lua_State* L);

}  // namespace brivel::vm
