#pragma once

// The deadline checks of bindings whose work grows with their input, or is large for one call, and
// is done in C++, outside the state's memory (which reads the clock every MiB it allocates). Work is
// charged in the VM's units (vm::chargeWork), summed across calls, so that a loop of calls each doing
// little still reads the clock. Call them only from a C function a script called, never where a
// handler or a half-done change of the tree is on the stack.

#include <cstddef>
#include <string_view>

#include "core/Value.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/VmState.h"

namespace brivel {

class Instance;

// The VM's weights (VmState.h): about a nanosecond of the slowest work of each kind.
inline constexpr size_t kByteWork = vm::kByteWork;    // a byte copied, hashed or compared
inline constexpr size_t kStepWork = vm::kStepWork;    // an instance looked at, an element converted
inline constexpr size_t kValueWork = vm::kValueWork;  // a value passed along in a list

// What bindings do beyond the fixed cost of a call, measured in the same units.
inline constexpr size_t kPushObjectWork = 64;  // an instance or enum item put in a list (its userdata found or made)
inline constexpr size_t kCallWork = vm::kCallWork;  // a call a binding makes for the script (tostring of a printed value)
inline constexpr size_t kSetWork = 128;        // a property set: the setter, the change events, the world's update
inline constexpr size_t kObjectWork = 512;     // an object made: an instance, a connection, a thread started
inline constexpr size_t kMoveWork = 1024;      // an instance moved or copied, with its events
inline constexpr size_t kInstanceWork = 4096;  // an instance destroyed, with its events
inline constexpr size_t kRaycastWork = 256;    // a raycast, before the bodies it tests
inline constexpr size_t kCompileWork = 64;     // a byte of source parsed, lowered and loaded

// The work of pushing an engine value: its text bytes (a text already in the state is compared
// whole) and its table entries.
size_t valueWork(const Value& value);

// The walk up from `instance` to the root (kStepWork a level), as a move makes from the old parent
// and from the new one; 0 for null.
size_t ancestryWork(const Instance* instance);

// Argument `n` as text, its length counted as work (hashing or copying it costs as much).
std::string_view textArgument(lua_State* L, int n);

// The engine value of the Luau value at `index` (LuaVM::toValue from depth 0), its copy counted as work.
Value argumentValue(lua_State* L, int index);

// Pushes an engine value (LuaVM::pushValue) as a binding's result, counting valueWork.
void pushResultValue(lua_State* L, const Value& value);

}  // namespace brivel
