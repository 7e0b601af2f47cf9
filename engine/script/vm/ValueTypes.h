#pragma once

// Value types that compiled traces keep: immutable structs of numbers (the FFI's cdata), each with a
// metatable of Lua-written functions. Only helper chunks run through runValueTypeChunk reach the
// FFI; scripts see the values and their members, never a C type, a pointer or the FFI itself.
//
// A type is defined by a helper chunk with kit.define(tag, name, fields, metatable), where `fields`
// declares the struct's members, all `const` scalars (a field reads as a number; writing one fails).
// The C side reads and makes values of a type by its tag.
//
// Every function of these chunks is written with `...` parameters: LuaJIT starts no trace at a vararg
// function, yet records through it. A metamethod started as a trace of its own cannot return to the
// FFI's frame below it; each such abort counts against the function, and a function blacklisted so
// would then stop every trace that calls it.
//
// A fast path returns a call's single value in parentheses, `return (V(x, y, z))`: `return f(...)` is
// a tail call, and LuaJIT counts the tail calls of a trace against its loop unroll limit (15), so a
// trace through a few more such operations would abort and leave its whole loop interpreted.

#include <cstddef>

struct lua_State;

namespace brivel::vm {

inline constexpr int kMaxValueTypeTag = 63;

// What lua_type answers for a value of these types (the FFI's kind, which lua.h does not name).
inline constexpr int kValueTypeKind = 10;

// Runs a helper chunk with the value-type kit before its own `nargs` arguments (on top of the
// stack); leaves `nresults` results. The kit holds:
//   ffi                               the FFI module
//   define(tag, name, fields, mt)     declares the struct type with the metatable; returns its
//                                     constructor and its record {tag, name, ctype, metatable}
//   record(v)                         the record of v's type, or nil (also for values of no type)
//   typeError(n, expected, ...)       the argument type error of the calling helper (its arguments follow)
//   fail(message)                     raises message at the calling script's line
//   typename(v)                       the name scripts see for v's type (typeof's answer)
//   numbertext(n)                     a number as scripts see it as text
//   name(f, name)                     names a Lua-written function for argument errors and debug.info
//   methodCheck(methods, owner)       a namecall check: raises "<name> is not a valid member of
//                                     <owner>" unless methods[name] exists
//   arithmeticError(event, a, b)      raises "attempt to perform arithmetic (<event>) on <a> and <b>"
//   keytext(k)                        a key as member errors show it
//   lib                               LuaJIT's own type, tonumber, rawequal, rawget, select, next,
//                                     error, tostring, and a copy of math
//   vector                            {ctype, record, hooks}: the vector type; a host replaces
//                                     hooks.index (members other than x, y, z) and record.namecall
void runValueTypeChunk(lua_State* L, const char* source, int nargs, int nresults);

// The tag of the value at `index` when it is a value of a defined type, else 0.
int valueTypeTag(lua_State* L, int index);
// The payload of the value at `index` when it is of type `tag`, else null. The payload is the
// struct as declared, so read it with a matching C++ struct.
const void* toValueType(lua_State* L, int index, int tag);
// As toValueType, else the argument type error naming the type.
const void* checkValueType(lua_State* L, int arg, int tag);
// Pushes a new value of type `tag` with the payload `bytes` (the struct as declared, `size` bytes,
// which must be the type's size).
void pushValueType(lua_State* L, int tag, const void* bytes, size_t size);
// The name of type `tag` (what typeof says), or null when no such type is defined.
const char* valueTypeName(lua_State* L, int tag);

// Builds the kit (before any library defines a type).
void openValueTypes(lua_State* L);

}  // namespace brivel::vm
