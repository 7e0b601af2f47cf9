#pragma once

// Whether a text of kLargeWork bytes or more may exist in a state. Until one does, the lowered code's
// order comparisons (<, <=, >, >=) leave out their check of a long text, which LuaJIT would otherwise
// compare itself, reading no clock. Whatever makes a text that long out of shorter ones marks the state
// before the script can see it (a text made from a long one needs no mark), and the mark stays:
// - a text made through LuaJIT's C API (pushed, formatted, joined, a key, a buffer's result, an
//   error), by the VM layer, the host or a program, is marked by the wrapper of the function that
//   makes it (LongTextApi.cpp), so C code needs no call of its own;
// - a lowered chunk that holds a long text or name sets the mark as it starts (the lowering);
// - the texts LuaJIT makes itself: joins, which the lowered code measures; error(), whose message
//   its position can make long; the Lua-written library helpers over LuaJIT's own rep and concat.

#include <cstddef>

#include "script/vm/VmState.h"

namespace brivel::vm {

// Marks the state: from now on the lowered code's order comparisons check their operand.
void markLongTexts(lua_State* L);

// Marks the state when a text of `length` bytes is long (the C API wrappers' check).
inline void noteText(lua_State* L, size_t length) {
    if (length >= kLargeWork) markLongTexts(L);
}

// LuaJIT's error messages add a position and a few words to a text, or to one name of a chunk
// ("chunk:line: attempt to index field 'name' (a nil value)"), never more than this many bytes.
inline constexpr size_t kMessageRoom = 1024;

// markLongTexts as a function, for the library's Lua-written helpers.
int markLongTextsFunction(lua_State* L);

// join(f, mark): f's upvalue __lw_L becomes the flag that `mark`, the lowering runtime's mark, sets,
// and its __lw_W and __lw_n the budget's flag and call count (VmState.cpp); answers f. The runtime's
// `join`.
int joinLongTextFlag(lua_State* L);

// Keeps the lowering runtime's mark, at `index`, for markLongTexts (none when it is no function).
void setLongTextMark(lua_State* L, int index);

}  // namespace brivel::vm
