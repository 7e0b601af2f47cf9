#pragma once

// The native vector of scripts (Vector3): a value type (ValueTypes.h) of three floats x, y, z. The VM
// layer gives it the language's own behaviour (arithmetic + - * / // and unary -, with numbers on
// either side of * and /; == by value; the text "x, y, z"; the components x/y/z in either case); a
// host may add members through the kit's `vector.hooks.index` and the record's `namecall`.

#include <string>

struct lua_State;

namespace brivel::vm {

// The value type tag of vectors.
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
// The text scripts see for a vector: "x, y, z", each number as tostring writes it.
std::string vectorText(const Vector& v);

}  // namespace brivel::vm
