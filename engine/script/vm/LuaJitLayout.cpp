#include "script/vm/LuaJitLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

// A thread (lua_State).
constexpr size_t kThreadGlobal = 16;
constexpr size_t kThreadBase = 32;
constexpr size_t kThreadTop = 40;
constexpr size_t kThreadMaxStack = 48;
constexpr size_t kThreadStack = 56;
constexpr size_t kThreadDummyFunctionId = 10;  // what a dummy frame's function id reads as
// The global state.
constexpr size_t kGlobalAllocator = 0;
constexpr size_t kGlobalAllocatorData = 8;
constexpr size_t kGlobalVmState = 184;
constexpr size_t kGlobalMainThread = 192;
constexpr size_t kGlobalRunningThread = 368;
constexpr size_t kGlobalTraceBase = 376;  // the running trace's base, null outside compiled code
// Functions and their prototypes, which end where a Lua function's first instruction starts.
constexpr size_t kFunctionId = 10;
constexpr size_t kFunctionCode = 32;
constexpr size_t kPrototypeSize = 104;
constexpr size_t kPrototypeParameters = 10;
constexpr size_t kPrototypeFrameSize = 11;
constexpr uint8_t kLuaFunctionId = 0;
constexpr uint8_t kCFunctionId = 1;

// A stack slot: the object's address in the low 47 bits, its type's tag above them.
constexpr uintptr_t kSlot = 8;
constexpr int kTagShift = 47;
constexpr uint64_t kAddressMask = (uint64_t{1} << kTagShift) - 1;
constexpr uint32_t kThreadTag = ~6u;
constexpr uint32_t kFunctionTag = ~8u;
// A stack holds a few slots past its limit (maxstack), and grows to twice its size or to what is
// asked, whichever is more, up to its largest (65500 slots and the overflow's reserve).
constexpr uintptr_t kSlotsPastLimit = 8;
constexpr size_t kLargestStackSlots = 65500 + 64;
// A frame's function is two slots below its base.
constexpr uintptr_t kFrameFunction = 2 * kSlot;

// The VM state: a trace's number in compiled code, else one of these.
constexpr int32_t kInInterpreter = ~0;
constexpr int32_t kInCFunction = ~1;
constexpr int32_t kInCollector = ~2;

template <typename T>
T readAt(const char* object, size_t offset) {
    T value;
    std::memcpy(&value, object + offset, sizeof value);
    return value;
}

template <typename T>
void writeAt(char* object, size_t offset, T value) {
    std::memcpy(object + offset, &value, sizeof value);
}

char* addressOf(uintptr_t address) { return reinterpret_cast<char*>(address); }

uint32_t tagOf(uint64_t slot) { return static_cast<uint32_t>(static_cast<int64_t>(slot) >> kTagShift); }

uint64_t slotOf(const void* object, uint32_t tag) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) | (uint64_t{tag} << kTagShift);
}

// The function a slot holds, or null.
const char* functionIn(uint64_t slot) {
    return tagOf(slot) == kFunctionTag ? addressOf(static_cast<uintptr_t>(slot & kAddressMask)) : nullptr;
}

// The Lua function a slot holds, or null.
const char* luaFunctionIn(uint64_t slot) {
    const char* function = functionIn(slot);
    return function != nullptr && readAt<uint8_t>(function, kFunctionId) == kLuaFunctionId ? function : nullptr;
}

const char* prototypeOf(const char* luaFunction) {
    return readAt<const char*>(luaFunction, kFunctionCode) - kPrototypeSize;
}

// inside(small, large, smallSlots, largeSlots, smallParameters, largeParameters), called by a Lua
// function on a new thread: whether the thread and the global state (upvalue 1) read as they should
// inside a C function, and the two Lua functions' frame sizes and parameter counts as LuaJIT's own
// account of them gives them.
int probeInside(lua_State* L) {
    auto* global = static_cast<char*>(lua_touserdata(L, lua_upvalueindex(1)));
    auto* thread = reinterpret_cast<char*>(L);
    bool readable = lua_gettop(L) == 6 && readAt<char*>(thread, kThreadGlobal) == global &&
                    readAt<int32_t>(global, kGlobalVmState) == kInCFunction &&
                    readAt<char*>(global, kGlobalRunningThread) == thread &&
                    readAt<char*>(global, kGlobalTraceBase) == nullptr &&
                    readAt<uint8_t>(thread, kThreadDummyFunctionId) == kCFunctionId;
    auto base = readAt<uintptr_t>(thread, kThreadBase);
    auto top = readAt<uintptr_t>(thread, kThreadTop);
    auto stack = readAt<uintptr_t>(thread, kThreadStack);
    auto maxStack = readAt<uintptr_t>(thread, kThreadMaxStack);
    readable = readable && top == base + 6 * kSlot && base >= stack + kFrameFunction && top <= maxStack &&
               readAt<uint64_t>(addressOf(stack), 0) == slotOf(thread, kThreadTag);
    if (!readable) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const char* self = functionIn(readAt<uint64_t>(addressOf(base - kFrameFunction), 0));
    lua_Debug ar;
    readable = self != nullptr && readAt<uint8_t>(self, kFunctionId) == kCFunctionId &&
               lua_getstack(L, 0, &ar) && lua_getinfo(L, "f", &ar) && lua_topointer(L, -1) == self;
    for (int i = 0; readable && i < 2; ++i) {
        const char* function = luaFunctionIn(readAt<uint64_t>(addressOf(base), static_cast<size_t>(i) * kSlot));
        readable = function != nullptr && function == lua_topointer(L, 1 + i) &&
                   readAt<uint8_t>(prototypeOf(function), kPrototypeFrameSize) == lua_tointeger(L, 3 + i) &&
                   readAt<uint8_t>(prototypeOf(function), kPrototypeParameters) == lua_tointeger(L, 5 + i);
    }
    readable = readable && lua_tointeger(L, 3) != lua_tointeger(L, 4);
    lua_pushboolean(L, readable);
    return 1;
}

// Two Lua functions of different frame sizes and parameter counts, and the probe called from Lua
// with them and what LuaJIT says of them.
const char* const kProbe = R"(
local inside, funcinfo = ...
local function small() end
local function large(a, b, c)
  local d, e, f, g, h, i, j, k = a, b, c, a, b, c, a, b
  return d, e, f, g, h, i, j, k
end
return function()
  local s, l = funcinfo(small), funcinfo(large)
  return inside(small, large, s.stackslots, l.stackslots, s.params, l.params)
end
)";

struct ProbeRun {
    char* global = nullptr;
    bool readable = false;
};

int runProbe(lua_State* L) {
    auto* run = static_cast<ProbeRun*>(lua_touserdata(L, 1));
    // jit.util, which the JIT module leaves among the modules to load.
    lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
    if (!lua_istable(L, -1)) return 0;
    lua_getfield(L, -1, "jit.util");
    if (!lua_isfunction(L, -1)) return 0;
    lua_pushliteral(L, "jit.util");
    lua_call(L, 1, 1);
    if (!lua_istable(L, -1)) return 0;
    lua_pushlightuserdata(L, run->global);
    lua_pushcclosure(L, probeInside, 1);
    lua_getfield(L, -2, "funcinfo");
    if (!lua_isfunction(L, -1)) return 0;
    runHelperChunk(L, kProbe, 2, 1);
    lua_State* thread = lua_newthread(L);
    lua_insert(L, -2);
    lua_xmove(L, thread, 1);
    run->readable = lua_resume(thread, 0) == 0 && lua_toboolean(thread, -1);
    return 0;
}

}  // namespace

bool LuaJitLayout::locate(lua_State* main, Allocator allocator, const void* data) {
    global_ = nullptr;
    auto* thread = reinterpret_cast<char*>(main);
    char* global = readAt<char*>(thread, kThreadGlobal);
    if (global == nullptr || readAt<Allocator>(global, kGlobalAllocator) != allocator ||
        readAt<const void*>(global, kGlobalAllocatorData) != data ||
        readAt<char*>(global, kGlobalMainThread) != thread) {
        return false;
    }
    ProbeRun run{global, false};
    if (lua_cpcall(main, runProbe, &run) != 0) {
        lua_pop(main, 1);
        return false;
    }
    if (run.readable) global_ = global;
    return run.readable;
}

bool LuaJitLayout::prepareRefusal() const {
    if (global_ == nullptr) return true;
    auto state = readAt<int32_t>(global_, kGlobalVmState);
    // A collection step allocates only to shrink the string table. An error there would leave the
    // collector's state set, which compiled code then cannot be unwound by (its trace is found from
    // the VM state).
    if (state == kInCollector) return false;
    char* thread = readAt<char*>(global_, kGlobalRunningThread);
    if (thread == nullptr) return true;
    auto stack = readAt<uintptr_t>(thread, kThreadStack);
    auto maxStack = readAt<uintptr_t>(thread, kThreadMaxStack);
    if (state >= 0) {
        // Compiled code keeps its base to itself; L->base is what it was when the trace was entered.
        auto traceBase = readAt<uintptr_t>(global_, kGlobalTraceBase);
        if (traceBase < stack + kFrameFunction || traceBase > maxStack) return false;
        writeAt(thread, kThreadBase, traceBase);
    }
    auto base = readAt<uintptr_t>(thread, kThreadBase);
    if (base < stack + kFrameFunction || base > maxStack) return false;
    char* frameFunction = addressOf(base - kFrameFunction);
    const char* function = luaFunctionIn(readAt<uint64_t>(frameFunction, 0));
    if (function == nullptr) return true;
    uintptr_t frameSize = readAt<uint8_t>(prototypeOf(function), kPrototypeFrameSize);
    if (base + frameSize * kSlot <= maxStack) return true;
    // A Lua function being entered without room for its frame (the stack is growing for it): the
    // frame becomes a dummy that reads as a C function's, and the message goes at its base.
    writeAt(frameFunction, 0, slotOf(thread, kThreadTag));
    writeAt(thread, kThreadTop, base);
    return true;
}

bool LuaJitLayout::inInterpretedInstruction() const {
    if (global_ == nullptr || readAt<int32_t>(global_, kGlobalVmState) != kInInterpreter) return false;
    char* thread = readAt<char*>(global_, kGlobalRunningThread);
    if (thread == nullptr) return false;
    auto base = readAt<uintptr_t>(thread, kThreadBase);
    auto stack = readAt<uintptr_t>(thread, kThreadStack);
    if (base < stack + kFrameFunction || base > readAt<uintptr_t>(thread, kThreadMaxStack)) return false;
    return luaFunctionIn(readAt<uint64_t>(addressOf(base - kFrameFunction), 0)) != nullptr;
}

size_t LuaJitLayout::stackGrowthBound(lua_State* thread, size_t values) const {
    size_t slots = kLargestStackSlots;
    if (global_ != nullptr) {
        auto* state = reinterpret_cast<char*>(thread);
        slots = (readAt<uintptr_t>(state, kThreadMaxStack) - readAt<uintptr_t>(state, kThreadStack)) / kSlot +
                kSlotsPastLimit;
    }
    return (std::max(slots, values) + kSlotsPastLimit) * kSlot;
}

}  // namespace brivel::vm
