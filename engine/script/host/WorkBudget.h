#pragma once

// The deadline checks of bindings whose work grows with their input and is done in C++, outside the
// state's memory (which reads the clock every MiB it allocates). Work is counted in units of about a
// byte of the library's own work; from vm::kLargeWork of them the clock is read, as the library reads
// it for its large work, so that a recursion through protected calls doing such work at every level
// still meets the deadline. Call them only from a C function a script called, never where a handler
// or a half-done change of the tree is on the stack.

#include <cstddef>
#include <string_view>

#include "core/Value.h"
#include "script/vm/VmState.h"

namespace brivel {

// Weights of the units counted, by what one costs.
inline constexpr size_t kByteWork = 1;         // a byte copied, hashed or compared
inline constexpr size_t kStepWork = 16;        // an instance looked at, an element pushed, a table entry converted
inline constexpr size_t kInstanceWork = 4096;  // an instance destroyed, with its events

// The work of pushing an engine value: its text bytes (a text already in the state is compared
// whole) and its table entries.
size_t valueWork(const Value& value);

// Argument `n` as text, its length counted as work (hashing or copying it costs as much).
std::string_view textArgument(lua_State* L, int n);

// The engine value of the Luau value at `index` (LuaVM::toValue from depth 0), its copy counted as work.
Value argumentValue(lua_State* L, int index);

// Pushes an engine value (LuaVM::pushValue) as a binding's result, counting valueWork.
void pushResultValue(lua_State* L, const Value& value);

}  // namespace brivel
