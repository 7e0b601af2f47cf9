#include "script/vm/LongTexts.h"

#include <cstring>

#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

// The upvalues that join(f, mark) joins: f's long-text flag and its budget's flag and call count, and
// the mark's own flag.
constexpr const char* kLongTextFlag = "__lw_L";
constexpr const char* kClockFlag = "__lw_W";
constexpr const char* kCallCount = "__lw_n";
constexpr const char* kLongTextMarkUpvalue = "longTexts";

// The number of the upvalue of the Lua function at `index` with the given name, or 0.
int upvalueNumber(lua_State* L, int index, const char* name) {
    for (int n = 1;; ++n) {
        const char* found = lua_getupvalue(L, index, n);
        if (found == nullptr) return 0;
        lua_pop(L, 1);
        if (std::strcmp(found, name) == 0) return n;
    }
}

}  // namespace

void markLongTexts(lua_State* L) {
    VmState* vm = VmState::from(L);
    if (vm == nullptr) return;  // a plain LuaJIT state, which the C API wrappers see too
    VmInternals& internals = vm->internals();
    if (internals.longTextsMarked || internals.longTextMarkRef == LUA_NOREF) return;
    pushRef(L, internals.longTextMarkRef);
    lua_pushboolean(L, 1);
    lua_setupvalue(L, -2, 1);
    lua_pop(L, 1);
    internals.longTextsMarked = true;
}

int markLongTextsFunction(lua_State* L) {
    markLongTexts(L);
    return 0;
}

int joinLongTextFlag(lua_State* L) {
    lua_settop(L, 2);
    if (lua_type(L, 1) == LUA_TFUNCTION && !lua_iscfunction(L, 1)) {
        if (lua_type(L, 2) == LUA_TFUNCTION && !lua_iscfunction(L, 2)) {
            int flag = upvalueNumber(L, 1, kLongTextFlag);
            if (flag != 0 && upvalueNumber(L, 2, kLongTextMarkUpvalue) == 1) lua_upvaluejoin(L, 1, flag, 2, 1);
        }
        pushRef(L, internalsOf(L).budgetRef);
        const char* const joined[][2] = {{kClockFlag, "readClock"}, {kCallCount, "callCount"}};
        for (const auto& [chunkName, budgetName] : joined) {
            int chunkUpvalue = upvalueNumber(L, 1, chunkName);
            int budgetUpvalue = chunkUpvalue != 0 ? upvalueNumber(L, 3, budgetName) : 0;
            if (budgetUpvalue != 0) lua_upvaluejoin(L, 1, chunkUpvalue, 3, budgetUpvalue);
        }
    }
    lua_settop(L, 1);
    return 1;
}

void setLongTextMark(lua_State* L, int index) {
    if (!lua_isfunction(L, index)) return;  // a runtime without a mark: nothing to set
    lua_pushvalue(L, index);
    internalsOf(L).longTextMarkRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace brivel::vm
