#pragma once

// Shared by the data-type bindings' own files: type registration, member lookup and errors.

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include <lua.hpp>

#include "core/Value.h"
#include "script/host/Binding.h"
#include "script/host/UserdataTags.h"
#include "script/vm/Errors.h"
#include "script/vm/TaggedUserdata.h"
#include "script/vm/ValueTypes.h"

namespace brivel::datatypes {

// Builds the metatable of `tag` from `metamethods` and installs it, named and locked. Every
// metamethod gets, as upvalue 1, the type's method table built from `methods` (may be null): one
// function per name for the whole state, so a method call is one cached lookup. With methods, a
// method call is checked (vm::setUserdataNamecall): a name that is not a method raises the type's
// member error.
void makeMetatable(lua_State* L, int tag, const char* typeName, const luaL_Reg* metamethods, const luaL_Reg* methods);

// Makes the method-call check of the userdata `tag` (vm::setUserdataNamecall) accept only the names
// in `methods` and raise "<name> is not a valid member of <owner>" for any other.
void addNamecallCheck(lua_State* L, int tag, std::initializer_list<const char*> methods, const char* owner);

// Runs a value-type chunk (vm::runValueTypeChunk) with the kit and, for each list of `slow` C
// functions, a table of them (each named for errors by its key), then stores each global table the
// chunk returns, read-only, under the names given, in order.
void runTypeChunk(lua_State* L, const char* source, std::initializer_list<const luaL_Reg*> slow,
                  std::initializer_list<const char*> globals);

// Stores the read-only constructor table `name` in the shared globals: the functions, then whatever
// `constants` adds to the table at the given absolute index.
void setGlobalTable(lua_State* L, const char* name, const luaL_Reg* functions, void (*constants)(lua_State* L, int table));

// The member key at `index` (a number is taken as its text); the argument error for anything else.
std::string_view memberKey(lua_State* L, int index);

// Pushes the method named by the key at `keyIndex` from the metamethod's method table; false
// (nothing pushed) when the type has no such method.
bool pushCachedMethod(lua_State* L, int keyIndex);

// "<key> is not a valid member of <owner>".
[[noreturn]] void memberError(lua_State* L, std::string_view key, std::string_view owner);


// The value types (ValueTypes.h): T is the engine struct with the same fields in the same order.
template <class T>
const T* toValue(lua_State* L, int index, int tag) {
    return static_cast<const T*>(vm::toValueType(L, index, tag));
}

template <class T>
T checkValue(lua_State* L, int index, int tag) {
    static_assert(std::is_trivially_copyable_v<T>);
    T out;
    std::memcpy(static_cast<void*>(&out), vm::checkValueType(L, index, tag), sizeof(T));
    return out;
}

template <class T>
void pushValue(lua_State* L, int tag, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    vm::pushValueType(L, tag, &value, sizeof(T));
}

template <class T>
T* check(lua_State* L, int index, int tag) {
    return static_cast<T*>(vm::checkTaggedUserdata(L, index, tag));
}

template <class T>
T* to(lua_State* L, int index, int tag) {
    return vm::toUserdata<T>(L, index, tag);
}

template <class T>
T* push(lua_State* L, int tag, const T& value) {
    return vm::newUserdata<T>(L, tag, value);
}

// `==` of a type whose payload compares with its own ==: false unless both operands are of the type.
template <class T, int Tag>
int equalValues(lua_State* L) {
    auto* a = to<T>(L, 1, Tag);
    auto* b = to<T>(L, 2, Tag);
    lua_pushboolean(L, a != nullptr && b != nullptr && *a == *b);
    return 1;
}

// The text of a value type as the debug text of its engine value.
template <class T, int Tag>
int valueText(lua_State* L) {
    std::string text = Value(checkValue<T>(L, 1, Tag)).debugString();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Registration of each family of types, in the order registerDatatypes calls them.
void registerVectorTypes(lua_State* L);
void registerCFrame(lua_State* L);
void registerColorTypes(lua_State* L);
void registerEnumTypes(lua_State* L);
void registerRecordTypes(lua_State* L);
void registerRandom(lua_State* L);

}  // namespace brivel::datatypes
