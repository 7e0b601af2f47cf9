#pragma once

// The native vector of scripts (Vector3): three floats in a tagged userdata whose metatable the VM
// layer owns. Arithmetic (+ - * / // and unary -, with numbers on either side of * and /), == by
// value, the text "x, y, z", the components x/y/z (either case) and the `vector` library are the
// language's own; the host adds the other members through setVectorMemberLookup.

struct lua_State;

namespace brivel::vm {

// The userdata tag of vectors; the host must not set another metatable for it.
inline constexpr int kVectorTag = 18;

struct Vector {
    float x, y, z;
};

// Pushes a new vector.
void pushVector(lua_State* L, float x, float y, float z);
// The vector at `index`, or null when the value is not one.
const Vector* toVector(lua_State* L, int index);
// As toVector, else the argument type error naming "Vector3".
const Vector* checkVector(lua_State* L, int arg);

// Pops the function on top of the stack and makes it the lookup of every member other than the
// components: it is called with (vector, key) and its first result is the member. Without one,
// reading another member raises "attempt to index vector with 'key'".
void setVectorMemberLookup(lua_State* L);

}  // namespace brivel::vm
