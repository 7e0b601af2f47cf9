// LuaJIT's C API functions that make a text out of bytes their caller gives, wrapped at link time:
// engine/script/CMakeLists.txt links every program with `--wrap` for each of them, so that a call of
// lua_pushlstring anywhere in the VM layer, the host or a program reaches __wrap_lua_pushlstring,
// which calls the real one. A long text made by any of them marks the state before a script can
// see it (LongTexts.h), so no caller has to. A test lists the C API functions the engine's libraries
// call and fails on one that can make a text but has no wrapper here.

#include <cstdarg>
#include <cstring>

#include <lua.hpp>

#include "script/vm/LongTexts.h"

using brivel::vm::noteText;

extern "C" {

void __real_lua_pushlstring(lua_State* L, const char* s, size_t length);
const char* __real_lua_pushvfstring(lua_State* L, const char* format, va_list args);
void __real_lua_concat(lua_State* L, int n);
void __real_lua_getfield(lua_State* L, int index, const char* key);
void __real_lua_setfield(lua_State* L, int index, const char* key);
void __real_luaL_pushresult(luaL_Buffer* buffer);
int __real_luaL_error(lua_State* L, const char* format, ...);
int __real_luaL_argerror(lua_State* L, int argument, const char* detail);
void __real_luaL_checkstack(lua_State* L, int size, const char* message);

void __wrap_lua_pushlstring(lua_State* L, const char* s, size_t length) {
    __real_lua_pushlstring(L, s, length);
    noteText(L, length);
}

void __wrap_lua_pushstring(lua_State* L, const char* s) {
    if (s == nullptr) {
        lua_pushnil(L);
        return;
    }
    size_t length = std::strlen(s);
    __real_lua_pushlstring(L, s, length);
    noteText(L, length);
}

const char* __wrap_lua_pushvfstring(lua_State* L, const char* format, va_list args) {
    const char* text = __real_lua_pushvfstring(L, format, args);
    noteText(L, lua_objlen(L, -1));
    return text;
}

const char* __wrap_lua_pushfstring(lua_State* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* text = __real_lua_pushvfstring(L, format, args);
    va_end(args);
    noteText(L, lua_objlen(L, -1));
    return text;
}

void __wrap_lua_concat(lua_State* L, int n) {
    __real_lua_concat(L, n);
    if (lua_type(L, -1) == LUA_TSTRING) noteText(L, lua_objlen(L, -1));
}

// A key reaches the table's __index or __newindex, or stays in the table: marked first.
void __wrap_lua_getfield(lua_State* L, int index, const char* key) {
    noteText(L, std::strlen(key));
    __real_lua_getfield(L, index, key);
}

void __wrap_lua_setfield(lua_State* L, int index, const char* key) {
    noteText(L, std::strlen(key));
    __real_lua_setfield(L, index, key);
}

void __wrap_luaL_pushresult(luaL_Buffer* buffer) {
    __real_luaL_pushresult(buffer);
    noteText(buffer->L, lua_objlen(buffer->L, -1));
}

// The message gets the caller's position, which kMessageRoom holds.
int __wrap_luaL_error(lua_State* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t length = 0;
    __real_lua_pushvfstring(L, format, args);
    va_end(args);
    const char* message = lua_tolstring(L, -1, &length);
    noteText(L, length + brivel::vm::kMessageRoom);
    return __real_luaL_error(L, "%s", message);
}

// "bad argument #n to 'name' (detail)" at the caller's position: the position, the words and the
// detail fit in kMessageRoom with a detail shorter than half of it, and a name of kLargeWork -
// kMessageRoom bytes or more marks the chunk that holds it as it starts.
int __wrap_luaL_argerror(lua_State* L, int argument, const char* detail) {
    if (detail != nullptr && std::strlen(detail) >= brivel::vm::kMessageRoom / 2) brivel::vm::markLongTexts(L);
    return __real_luaL_argerror(L, argument, detail);
}

// "stack overflow (message)", when the stack cannot grow.
void __wrap_luaL_checkstack(lua_State* L, int size, const char* message) {
    if (message != nullptr && std::strlen(message) >= brivel::vm::kMessageRoom / 2) brivel::vm::markLongTexts(L);
    __real_luaL_checkstack(L, size, message);
}

}  // extern "C"
