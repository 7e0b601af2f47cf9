#pragma once

// Read-only tables for the host's own libraries and constructor tables.

struct lua_State;

namespace brivel::vm {

// Pushes a read-only proxy of the table at `index`: reads, pairs, generalized iteration and table.clone see
// the table;
// every write, rawset, setmetatable and table library change raises
// "attempt to modify a readonly table"; getmetatable answers nil.
void pushReadonlyProxy(lua_State* L, int index);

// Whether the table at `index` refuses writes (a read-only proxy or a frozen table).
bool isReadonlyTable(lua_State* L, int index);

}  // namespace brivel::vm
