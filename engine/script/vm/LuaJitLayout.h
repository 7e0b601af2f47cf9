#pragma once
// Why the VM reads LuaJIT's fields, and how their offsets are checked: docs/script-vm.md.

#include <cstddef>

struct lua_State;

namespace brivel::vm {

// The few fields of LuaJIT's own state that the counting allocator reads, and writes, so that an
// allocation it refuses becomes the script's "not enough memory" wherever it happens. LuaJIT raises
// that error from inside the allocation, where it reads the running function's frame at L->base and
// writes the message at that frame's top. Compiled code leaves L->base stale, and a Lua function
// being entered without room on the stack has its frame's top past the stack's end; later LuaJIT
// versions correct both in their error path, the installed one does not. The offsets are those of
// LuaJIT 2.1 on 64-bit machines (47-bit references, two-slot frames), checked against the running
// library when a state is made: each field must read a value that only it holds there.
class LuaJitLayout {
public:
    using Allocator = void* (*)(void*, void*, size_t, size_t);

    // The most bytes a thread's stack takes in LuaJIT 2.1 (LUAI_MAXSTACK slots, the reserve for its
    // overflow error and the slots past its limit): a block larger than this is never a stack.
    static const size_t kLargestStackBytes;

    // Finds the global state of `main`, whose allocator must already be `allocator` with `data`, and
    // checks every field used later: from a C function called on a new thread, and from the
    // allocations of a loop that runs interpreted, then compiled, then of a collection. Runs Lua
    // code with the compiler on, and `allocator` behind one of its own for a moment: call it in a
    // protected call once the state's libraries are open. False when anything reads otherwise
    // (failure() says what); the layout is then never used.
    bool locate(lua_State* main, Allocator allocator, void* data);
    bool located() const { return global_ != nullptr; }
    // Why the last locate() failed, as a phrase for the log; null after a success.
    const char* failure() const { return failure_; }

    // For tests: every later locate() in this process fails, as with a LuaJIT build whose layout
    // differs, so that the states made afterwards run as they would there.
    static void failEveryCheckForTesting();

    // Readies the running thread for LuaJIT to raise "not enough memory" from the allocation about
    // to be refused: in compiled code L->base is pointed at the trace's own base, and a Lua frame that
    // does not fit the stack is replaced by a dummy, as later LuaJIT versions do. False where no error
    // may be raised (inside a collection step) or the thread does not read as expected: the
    // allocation must then be granted. Not located, it changes nothing and answers true.
    bool prepareRefusal() const;

    // Whether the allocation under way is made by a bytecode instruction of a Lua function that the
    // interpreter runs, or by the entry to one (not by a library function, compiled code, the
    // collector or the compiler): the next instruction the interpreter runs is then in that function.
    bool inInterpretedInstruction() const;

    // At most how many bytes LuaJIT adds to the stack of `thread` when it grows it for `values` more
    // values; where the layout is not located, the most any growth adds.
    size_t stackGrowthBound(lua_State* thread, size_t values) const;

private:
    char* global_ = nullptr;
    const char* failure_ = nullptr;
};

}  // namespace brivel::vm
