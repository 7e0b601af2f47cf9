#pragma once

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
// library when a state is made.
class LuaJitLayout {
public:
    using Allocator = void* (*)(void*, void*, size_t, size_t);

    // Finds the global state of `main`, whose allocator must already be `allocator` with `data`, and
    // checks every field used later, partly from a C function called on a new thread. Runs Lua code:
    // call it in a protected call once the state's libraries are open. False when anything reads
    // otherwise; the layout is then never used.
    bool locate(lua_State* main, Allocator allocator, const void* data);
    bool located() const { return global_ != nullptr; }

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
};

}  // namespace brivel::vm
