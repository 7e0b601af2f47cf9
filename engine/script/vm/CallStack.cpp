#include "script/vm/CallStack.h"

#include <cstring>

#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

int absoluteIndex(lua_State* L, int index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

void setEntry(lua_State* L, int ref, int key, int value) {
    if (lua_type(L, key) != LUA_TFUNCTION) return;
    key = absoluteIndex(L, key);
    value = absoluteIndex(L, value);
    pushRef(L, ref);
    lua_pushvalue(L, key);
    lua_pushvalue(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Makes the functions of the table at `table` public, and with `globals` those of the tables in it;
// a read-only library proxy stands for its library.
void registerTable(lua_State* L, int table, bool globals) {
    int top = lua_gettop(L);
    pushRef(L, internalsOf(L).proxiesRef);
    lua_pushvalue(L, table);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_type(L, -1) == LUA_TFUNCTION) {
            setPublicFunction(L, -1);
        } else if (globals && lua_istable(L, -1)) {
            registerTable(L, lua_gettop(L), false);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

}  // namespace

void registerPublicFunctions(lua_State* L) {
    lua_checkstack(L, 8);
    int top = lua_gettop(L);
    pushRef(L, internalsOf(L).globalsRef);
    registerTable(L, lua_gettop(L), true);
    lua_settop(L, top);
}

void pushPublicClosureMark(lua_State* L) { pushRef(L, internalsOf(L).publicClosureMarkRef); }

void setPublicFunction(lua_State* L, int index) { setEntry(L, internalsOf(L).stackFacesRef, index, index); }

void setStackFace(lua_State* L, int internal, int face) { setEntry(L, internalsOf(L).stackFacesRef, internal, face); }

void replaceWithHelpers(lua_State* L, int library, int helpers, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        lua_getfield(L, library, name);
        lua_getfield(L, helpers, name);
        setStackFace(L, -2, -1);
        lua_setfield(L, library, name);
        lua_pop(L, 1);
    }
}

void setInternalCallee(lua_State* L, int caller, int callee) {
    setEntry(L, internalsOf(L).internalCalleesRef, caller, callee);
}

namespace {

// A script function's frame: not C, not a Lua-written helper, not one of LuaJIT's own functions
// written in Lua (table.foreach and the like, which have no first line).
bool isScriptFrame(const lua_Debug& ar) {
    if (ar.what == nullptr || ar.what[0] == 'C' || ar.linedefined < 0) return false;
    return ar.source == nullptr || std::strcmp(ar.source, kHelperChunk) != 0;
}

bool isPublicClosure(lua_State* L, int function, const VmInternals& internals) {
    if (lua_iscfunction(L, function) || lua_getupvalue(L, function, 1) == nullptr) return false;
    pushRef(L, internals.publicClosureMarkRef);
    bool marked = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return marked;
}

}  // namespace

bool pushStackLevel(lua_State* L, lua_State* thread, int level, StackLevel& found) {
    if (level < 0) return false;
    const VmInternals& internals = internalsOf(L);
    lua_checkstack(L, 8);
    if (thread != L) lua_checkstack(thread, 2);
    int base = lua_gettop(L);
    pushRef(L, internals.stackFacesRef);
    pushRef(L, internals.internalCalleesRef);
    const int faces = base + 1;
    const int callees = base + 2;
    const int shownAt = base + 3;  // the function the last level shows
    lua_pushnil(L);
    // LuaJIT finds frame n by walking n frames: the deadline's clock is read as the steps add up.
    WorkMeter meter(L);
    int shown = -1;
    bool lastScript = true;
    bool candidate = false;  // level `level` is found, unless the next frame shown takes it over
    for (int frame = 0;; ++frame) {
        meter.add(static_cast<size_t>(frame) + 1);
        lua_Debug ar;
        if (!lua_getstack(thread, frame, &ar) || !lua_getinfo(thread, "Sf", &ar)) break;
        if (thread != L) lua_xmove(thread, L, 1);
        const int function = lua_gettop(L);
        bool script = isScriptFrame(ar);
        if (!script) {
            lua_pushvalue(L, function);
            lua_rawget(L, faces);
            if (lua_type(L, -1) != LUA_TFUNCTION) {
                lua_pop(L, 1);
                if (!isPublicClosure(L, function, internals)) {
                    lua_settop(L, function - 1);
                    continue;
                }
                lua_pushvalue(L, function);
            }
        } else {
            lua_pushvalue(L, function);
        }
        // The frame shows the function on top; its own function is below it.
        if (!script && !lastScript) {
            lua_pushvalue(L, function);
            lua_rawget(L, callees);
            bool takesOver = lua_rawequal(L, -1, shownAt) != 0;
            lua_pop(L, 1);
            if (takesOver) {
                lua_replace(L, shownAt);
                lua_settop(L, function - 1);
                if (candidate) {
                    found.frame = ar;
                    found.index = frame;
                }
                continue;
            }
        }
        if (candidate) break;
        lua_replace(L, shownAt);
        lua_settop(L, function - 1);
        lastScript = script;
        if (++shown == level) {
            found.frame = ar;
            found.index = frame;
            found.script = script;
            candidate = true;
            if (script) break;
        }
    }
    if (!candidate) {
        lua_settop(L, base);
        return false;
    }
    lua_settop(L, shownAt);
    lua_replace(L, base + 1);
    lua_settop(L, base + 1);
    return true;
}

}  // namespace brivel::vm
