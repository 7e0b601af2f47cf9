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
constexpr uint32_t kTableTag = ~11u;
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

// Whether `base` lies in the stack of `thread` and is the base of a frame of `function` whose first
// slot holds `marker`: no other frame of the probe holds both.
bool isMarkedFrame(const char* thread, uintptr_t base, const void* function, const void* marker) {
    auto stack = readAt<uintptr_t>(thread, kThreadStack);
    auto maxStack = readAt<uintptr_t>(thread, kThreadMaxStack);
    if (base < stack + kFrameFunction || base > maxStack || base % kSlot != 0) return false;
    return readAt<uint64_t>(addressOf(base), 0) == slotOf(marker, kTableTag) &&
           readAt<uint64_t>(addressOf(base - kFrameFunction), 0) == slotOf(function, kFunctionTag);
}

// What the probe found, field by field; `failure` names the first that read otherwise.
struct ProbeRun {
    char* global = nullptr;
    char* thread = nullptr;  // the probe's own thread
    const void* builder = nullptr;  // the Lua function whose loop allocates, and its first argument
    const void* marker = nullptr;
    LuaJitLayout::Allocator allocator = nullptr;  // the state's own, which the probe's goes through
    void* allocatorData = nullptr;
    bool interpretedSeen = false;  // an allocation in the builder's frame, interpreted
    bool compiledSeen = false;     // an allocation by the builder's compiled loop
    bool compiledWrong = false;    // an allocation in compiled code that read otherwise
    bool collectorSeen = false;    // a block freed by a collection
    const char* failure = nullptr;
};

// The allocator of the probe's run: notes the VM state, the running thread and the frame base that
// each allocation reads, and hands the allocation on.
void* probeAllocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* run = static_cast<ProbeRun*>(ud);
    auto state = readAt<int32_t>(run->global, kGlobalVmState);
    bool onProbeThread = readAt<char*>(run->global, kGlobalRunningThread) == run->thread;
    if (state >= 0) {
        bool right = onProbeThread && isMarkedFrame(run->thread, readAt<uintptr_t>(run->global, kGlobalTraceBase),
                                                    run->builder, run->marker);
        (right ? run->compiledSeen : run->compiledWrong) = true;
    } else if (state == kInInterpreter) {
        if (onProbeThread && readAt<uintptr_t>(run->global, kGlobalTraceBase) == 0 &&
            isMarkedFrame(run->thread, readAt<uintptr_t>(run->thread, kThreadBase), run->builder, run->marker)) {
            run->interpretedSeen = true;
        }
    } else if (state == kInCollector && newSize == 0) {
        run->collectorSeen = true;
    }
    return run->allocator(run->allocatorData, block, oldSize, newSize);
}

// Inside a C function called with `values` arguments: whether the thread and the global state read
// as they should, the stack's fields included (its first slot holds the thread; its limit is where
// lua_checkstack starts to grow it).
bool threadReadsRight(lua_State* L, const char* global, int values) {
    auto* thread = reinterpret_cast<char*>(L);
    if (readAt<const char*>(thread, kThreadGlobal) != global || readAt<int32_t>(global, kGlobalVmState) != kInCFunction ||
        readAt<char*>(global, kGlobalRunningThread) != thread || readAt<char*>(global, kGlobalTraceBase) != nullptr ||
        readAt<uint8_t>(thread, kThreadDummyFunctionId) != kCFunctionId) {
        return false;
    }
    auto base = readAt<uintptr_t>(thread, kThreadBase);
    auto top = readAt<uintptr_t>(thread, kThreadTop);
    auto stack = readAt<uintptr_t>(thread, kThreadStack);
    auto maxStack = readAt<uintptr_t>(thread, kThreadMaxStack);
    if (top != base + static_cast<uintptr_t>(values) * kSlot || base < stack + kFrameFunction || top >= maxStack ||
        (maxStack - top) % kSlot != 0 || readAt<uint64_t>(addressOf(stack), 0) != slotOf(thread, kThreadTag)) {
        return false;
    }
    // LuaJIT grows the stack once the room asked for reaches its limit, and only then.
    int room = static_cast<int>((maxStack - top) / kSlot);
    if (room < 2 || !lua_checkstack(L, room - 1) || readAt<uintptr_t>(thread, kThreadStack) != stack ||
        readAt<uintptr_t>(thread, kThreadMaxStack) != maxStack) {
        return false;
    }
    size_t stackBytes = maxStack - stack;
    return lua_checkstack(L, room) && readAt<uintptr_t>(thread, kThreadMaxStack) - readAt<uintptr_t>(thread, kThreadStack) > stackBytes;
}

// inside(small, large, smallSlots, largeSlots, smallParameters, largeParameters), called by a Lua
// function on the probe's thread: whether the thread and the global state (upvalue 1) read as they
// should inside a C function, and the two Lua functions' frame sizes and parameter counts as LuaJIT's
// own account of them gives them.
int probeInside(lua_State* L) {
    auto* run = static_cast<ProbeRun*>(lua_touserdata(L, lua_upvalueindex(1)));
    auto fail = [&](const char* failure) {
        run->failure = failure;
        return 0;
    };
    if (lua_gettop(L) != 6 || !threadReadsRight(L, run->global, 6)) return fail("a thread does not read as expected");
    auto* thread = reinterpret_cast<char*>(L);
    auto base = readAt<uintptr_t>(thread, kThreadBase);
    const char* self = functionIn(readAt<uint64_t>(addressOf(base - kFrameFunction), 0));
    lua_Debug ar;
    if (self == nullptr || readAt<uint8_t>(self, kFunctionId) != kCFunctionId || !lua_getstack(L, 0, &ar) ||
        !lua_getinfo(L, "f", &ar) || lua_topointer(L, -1) != self) {
        return fail("a C function's frame does not read as expected");
    }
    lua_pop(L, 1);
    for (int i = 0; i < 2; ++i) {
        const char* function = luaFunctionIn(readAt<uint64_t>(addressOf(base), static_cast<size_t>(i) * kSlot));
        if (function == nullptr || function != lua_topointer(L, 1 + i) ||
            readAt<uint8_t>(prototypeOf(function), kPrototypeFrameSize) != lua_tointeger(L, 3 + i) ||
            readAt<uint8_t>(prototypeOf(function), kPrototypeParameters) != lua_tointeger(L, 5 + i)) {
            return fail("a Lua function's prototype does not read as expected");
        }
    }
    if (lua_tointeger(L, 3) == lua_tointeger(L, 4) || lua_tointeger(L, 5) == lua_tointeger(L, 6)) {
        return fail("the probe's functions do not differ");
    }
    return 0;
}

// collect(): a full collection, whose frees the probe's allocator sees.
int probeCollect(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Two Lua functions of different frame sizes and parameter counts, the probe called from Lua with
// them and what LuaJIT says of them, then a loop that builds texts, run long enough to be compiled,
// with a marker in its frame's first slot, then a collection. Returns the probe and the builder.
const char* const kProbe = R"(
local inside, funcinfo, collect = ...
local function small() end
local function large(a, b, c)
  local d, e, f, g, h, i, j, k = a, b, c, a, b, c, a, b
  return d, e, f, g, h, i, j, k
end
local function build(marker, n)
  local last
  for i = 1, n do last = "probe" .. i end
  return last, marker
end
return function(marker)
  local s, l = funcinfo(small), funcinfo(large)
  inside(small, large, s.stackslots, l.stackslots, s.params, l.params)
  build(marker, 100)
  collect()
end, build
)";

int runProbe(lua_State* L) {
    auto* run = static_cast<ProbeRun*>(lua_touserdata(L, 1));
    run->failure = "jit.util cannot be loaded";
    // jit.util, which the JIT module leaves among the modules to load.
    lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
    if (!lua_istable(L, -1)) return 0;
    lua_getfield(L, -1, "jit.util");
    if (!lua_isfunction(L, -1)) return 0;
    lua_pushliteral(L, "jit.util");
    lua_call(L, 1, 1);
    if (!lua_istable(L, -1)) return 0;
    lua_pushlightuserdata(L, run);
    lua_pushcclosure(L, probeInside, 1);
    lua_getfield(L, -2, "funcinfo");
    if (!lua_isfunction(L, -1)) return 0;
    lua_pushcfunction(L, probeCollect);
    runHelperChunk(L, kProbe, 3, 2);
    run->builder = lua_topointer(L, -1);
    lua_pop(L, 1);
    lua_State* thread = lua_newthread(L);
    run->thread = reinterpret_cast<char*>(thread);
    lua_insert(L, -2);
    lua_xmove(L, thread, 1);
    lua_newtable(thread);
    run->marker = lua_topointer(thread, -1);
    run->failure = nullptr;
    // The probe's allocator stands in front of the state's own until the thread has run.
    lua_setallocf(L, probeAllocate, run);
    int status = lua_resume(thread, 1);
    lua_setallocf(L, run->allocator, run->allocatorData);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
    if (run->failure != nullptr) return 0;
    if (status != 0) {
        run->failure = "the probe failed";
    } else if (!run->interpretedSeen) {
        run->failure = "an interpreted instruction's frame does not read as expected";
    } else if (run->compiledWrong || !run->compiledSeen) {
        run->failure = "compiled code's frame does not read as expected";
    } else if (!run->collectorSeen) {
        run->failure = "the collector's state does not read as expected";
    }
    return 0;
}

bool everyCheckFails = false;

}  // namespace

const size_t LuaJitLayout::kLargestStackBytes = (kLargestStackSlots + kSlotsPastLimit) * kSlot;

void LuaJitLayout::failEveryCheckForTesting() { everyCheckFails = true; }

bool LuaJitLayout::locate(lua_State* main, Allocator allocator, void* data) {
    global_ = nullptr;
    failure_ = "its checks are set to fail in this process";
    if (everyCheckFails) return false;
    auto* thread = reinterpret_cast<char*>(main);
    char* global = readAt<char*>(thread, kThreadGlobal);
    failure_ = "the global state does not read as expected";
    if (global == nullptr || readAt<Allocator>(global, kGlobalAllocator) != allocator ||
        readAt<void*>(global, kGlobalAllocatorData) != data || readAt<char*>(global, kGlobalMainThread) != thread) {
        return false;
    }
    ProbeRun run;
    run.global = global;
    run.allocator = allocator;
    run.allocatorData = data;
    if (lua_cpcall(main, runProbe, &run) != 0) {
        lua_pop(main, 1);
        failure_ = "the probe failed";
        return false;
    }
    failure_ = run.failure;
    if (failure_ == nullptr) global_ = global;
    return failure_ == nullptr;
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
    const uint64_t frameSlot = readAt<uint64_t>(frameFunction, 0);
    // A library function may already have written its results over its own frame, and LuaJIT would
    // read the first as the frame's function (resuming a dead coroutine writes false there before it
    // makes the message): with no function below the base, no error may be raised.
    if (functionIn(frameSlot) == nullptr) return false;
    const char* function = luaFunctionIn(frameSlot);
    if (function == nullptr) {
        // One of LuaJIT's own fast functions (string.sub and the like) runs in the interpreter's state
        // with the thread's top where its caller's last instruction left it, and LuaJIT writes the
        // message there: over a slot the caller may still use. Its arguments are all it has above its
        // base, so the message goes at its base.
        if (state == kInInterpreter) writeAt(thread, kThreadTop, base);
        return true;
    }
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
