#pragma once

// Tagged userdata: a tag in each block's header, one metatable per tag, optional destructors.
// Scripts cannot forge a tagged value: the check compares the header and the metatable's identity.

#include <cstddef>
#include <new>
#include <string_view>
#include <utility>

struct lua_State;

namespace brivel::vm {

inline constexpr int kMaxUserdataTag = 127;

// Pops the table on top of the stack and makes it the metatable of every userdata of `tag`
// (1..kMaxUserdataTag). Its "__type" names the type for typeof, tostring and type errors; its
// "__metatable" should lock it. Its "__gc" is the tag's destructor hook, or absent without one.
void setUserdataMetatable(lua_State* L, int tag);
// Pushes the metatable of `tag`, or nil.
void pushUserdataMetatable(lua_State* L, int tag);
// Runs `destructor(payload)` when a userdata of `tag` is collected (or the state closes); before or
// after the metatable is set.
void setUserdataDestructor(lua_State* L, int tag, void (*destructor)(void* payload));

// The method-call check of a tag: before `object:name(...)` on a userdata of the tag, the lowered
// code calls check(L, payload, name, context) with the object at stack index 1 and its payload; it
// raises (the object's member error) when `name` is no method of the object. `context` is what was
// given with the check.
using NamecallCheck = void (*)(lua_State* L, void* payload, std::string_view name, const void* context);
void setUserdataNamecall(lua_State* L, int tag, NamecallCheck check, const void* context);
// userdataNamecall(object, name) -> object: runs the check of the object's tag, if it has one.
int userdataNamecall(lua_State* L);

// Pushes a new userdata of `tag` with `size` bytes of payload (8-byte aligned, zeroed) and the tag's
// metatable; returns the payload.
void* newTaggedUserdata(lua_State* L, int tag, size_t size);
// The payload of the value at `index` when it is a live userdata of `tag`, else null.
void* toTaggedUserdata(lua_State* L, int index, int tag);
// The tag of the value at `index`, or 0 when it is not a tagged userdata.
int userdataTag(lua_State* L, int index);
// As toTaggedUserdata, else the argument type error naming the tag's "__type".
void* checkTaggedUserdata(lua_State* L, int arg, int tag);

// Typed helpers: T is constructed in place; its destructor runs when T is not trivially destructible
// and registerUserdataType<T> was called for the tag.
template <class T, class... Args>
T* newUserdata(lua_State* L, int tag, Args&&... args) {
    static_assert(alignof(T) <= 8, "userdata payloads are 8-byte aligned");
    return new (newTaggedUserdata(L, tag, sizeof(T))) T(std::forward<Args>(args)...);
}
template <class T>
T* toUserdata(lua_State* L, int index, int tag) {
    return static_cast<T*>(toTaggedUserdata(L, index, tag));
}
template <class T>
void registerUserdataDestructor(lua_State* L, int tag) {
    setUserdataDestructor(L, tag, [](void* payload) { static_cast<T*>(payload)->~T(); });
}

}  // namespace brivel::vm
