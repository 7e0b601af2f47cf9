#include "script/vm/CallStack.h"

#include <cstring>

#include "script/luau/Lowering.h"
#include "script/vm/Errors.h"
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

// Names the function on top by `key` (on the stack below it), unless it has a name already.
void nameByKey(lua_State* L, int names) {
    if (lua_type(L, -2) != LUA_TSTRING) return;
    if (lua_iscfunction(L, -1) && registeredFunctionName(lua_tocfunction(L, -1)) != nullptr) return;
    lua_pushvalue(L, -1);
    lua_rawget(L, names);
    bool named = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (named) return;
    lua_pushvalue(L, -1);
    lua_pushvalue(L, -3);
    lua_rawset(L, names);
}

// Makes the functions of the table at `table` public, and with `globals` those of the tables in it;
// a read-only library proxy stands for its library. Functions not named yet are named by their keys,
// as a C library's functions are.
void registerTable(lua_State* L, int table, bool globals) {
    int top = lua_gettop(L);
    pushRef(L, internalsOf(L).helperNamesRef);
    const int names = lua_gettop(L);
    pushRef(L, internalsOf(L).proxiesRef);
    lua_pushvalue(L, table);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_type(L, -1) == LUA_TFUNCTION) {
            setPublicFunction(L, -1);
            nameByKey(L, names);
        } else if (globals && lua_istable(L, -1)) {
            registerTable(L, lua_gettop(L), false);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

}  // namespace

void registerPublicFunctions(lua_State* L) {
    lua_checkstack(L, 20);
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
// written in Lua (which have no first line).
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

// Walks the levels of `thread`'s stack as scripts count them, from level 0 outward. Each level
// found is settled only once the next frame that shows is known: a public function's call of
// another one for its own work is part of the caller's level. LuaJIT finds frame n by walking n
// frames, so with a meter the deadline's clock is read as the steps add up. What the walk pushes
// onto L stays there: the caller restores L's top.
class LevelWalk {
public:
    LevelWalk(lua_State* L, lua_State* thread, WorkMeter* meter)
        : L_(L), thread_(thread), meter_(meter), internals_(internalsOf(L)), base_(lua_gettop(L)) {
        ready_ = lua_checkstack(L, 10) != 0 && (thread == L || lua_checkstack(thread, 2) != 0);
        if (!ready_) return;
        pushRef(L, internals_.stackFacesRef);
        pushRef(L, internals_.internalCalleesRef);
        lua_pushnil(L);  // the pending level's function
        lua_pushnil(L);  // the settled level's function
    }

    // Moves to the next level; false past the last one.
    bool next() {
        while (ready_) {
            if (pending_ && (pendingLevel_.script || ended_)) {
                settle();
                return true;
            }
            if (ended_) return false;
            if (readFrame()) return true;
        }
        return false;
    }
    const StackLevel& level() const { return level_; }
    // Where the function the level shows is on L.
    int function() const { return base_ + 4; }

private:
    int faces() const { return base_ + 1; }
    int callees() const { return base_ + 2; }
    int pendingFunction() const { return base_ + 3; }

    void settle() {
        lua_pushvalue(L_, pendingFunction());
        lua_replace(L_, function());
        level_ = pendingLevel_;
        pending_ = false;
    }

    // Pushes the function the frame of `function` shows, or nothing for a hidden frame.
    bool pushFace(int function) {
        lua_pushvalue(L_, function);
        lua_rawget(L_, faces());
        if (lua_type(L_, -1) == LUA_TFUNCTION) return true;
        lua_pop(L_, 1);
        if (!isPublicClosure(L_, function, internals_)) return false;
        lua_pushvalue(L_, function);
        return true;
    }

    // Reads the next frame; true when it settles the pending level.
    bool readFrame() {
        const int index = frame_++;
        if (meter_ != nullptr) meter_->add(static_cast<size_t>(index) + 1);
        lua_Debug ar;
        if (!lua_getstack(thread_, index, &ar) || !lua_getinfo(thread_, "Sf", &ar)) {
            ended_ = true;
            return false;
        }
        if (thread_ != L_) lua_xmove(thread_, L_, 1);
        const int function = lua_gettop(L_);
        const bool script = isScriptFrame(ar);
        if (script) {
            lua_pushvalue(L_, function);
        } else if (!pushFace(function)) {
            lua_settop(L_, function - 1);
            return false;
        }
        // The frame shows the function on top; its own function is below it.
        if (!script && pending_ && !pendingLevel_.script) {
            lua_pushvalue(L_, function);
            lua_rawget(L_, callees());
            bool takesOver = lua_rawequal(L_, -1, pendingFunction()) != 0;
            lua_pop(L_, 1);
            if (takesOver) {
                lua_replace(L_, pendingFunction());
                lua_settop(L_, function - 1);
                pendingLevel_.frame = ar;
                pendingLevel_.index = index;
                return false;
            }
        }
        const bool settled = pending_;
        if (settled) settle();
        lua_replace(L_, pendingFunction());
        lua_settop(L_, function - 1);
        pendingLevel_.frame = ar;
        pendingLevel_.index = index;
        pendingLevel_.script = script;
        pending_ = true;
        return settled;
    }

    lua_State* L_;
    lua_State* thread_;
    WorkMeter* meter_;
    const VmInternals& internals_;
    int base_;
    bool ready_ = false;
    int frame_ = 0;
    bool ended_ = false;
    bool pending_ = false;
    StackLevel pendingLevel_;
    StackLevel level_;
};

}  // namespace

bool pushStackLevel(lua_State* L, lua_State* thread, int level, StackLevel& found) {
    if (level < 0) return false;
    const int top = lua_gettop(L);
    WorkMeter meter(L);
    LevelWalk walk(L, thread, &meter);
    for (int shown = 0; walk.next(); ++shown) {
        if (shown < level) continue;
        found = walk.level();
        lua_pushvalue(L, walk.function());
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
        return true;
    }
    lua_settop(L, top);
    return false;
}

bool isLibraryFunction(lua_State* L, int index) {
    if (lua_iscfunction(L, index)) return true;
    if (lua_type(L, index) != LUA_TFUNCTION) return false;
    lua_Debug ar;
    lua_pushvalue(L, index);
    if (!lua_getinfo(L, ">S", &ar)) return true;
    return !isScriptFrame(ar);
}

namespace {

constexpr int kConstantsPerBudgetCheck = 1024;

// The name the lowering left among a script function's constants, or "".
std::string markedName(lua_State* L, int function, WorkMeter* meter) {
    if (internalsOf(L).functionConstantsRef == LUA_NOREF || !lua_checkstack(L, 4)) return {};
    for (int index = -1;; --index) {
        // A function of many constants takes long to walk: each is a call.
        if (meter != nullptr && index % kConstantsPerBudgetCheck == 0) meter->add(kLargeWork);
        pushRef(L, internalsOf(L).functionConstantsRef);  // jit.util.funck
        lua_pushvalue(L, function);
        lua_pushnumber(L, index);
        lua_call(L, 2, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return {};
        }
        size_t length = 0;
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
        std::string_view mark = luau::kFunctionNameMark;
        if (text != nullptr && length >= mark.size() && std::string_view(text, mark.size()) == mark) {
            std::string name(text + mark.size(), length - mark.size());
            lua_pop(L, 1);
            return name;
        }
        lua_pop(L, 1);
    }
}

std::string nameOf(lua_State* L, int function, WorkMeter* meter) {
    function = absoluteIndex(L, function);
    if (lua_iscfunction(L, function)) {
        const char* name = registeredFunctionName(lua_tocfunction(L, function));
        if (name != nullptr) return name;
    }
    if (lua_type(L, function) != LUA_TFUNCTION || !lua_checkstack(L, 2)) return {};
    pushRef(L, internalsOf(L).helperNamesRef);
    lua_pushvalue(L, function);
    lua_rawget(L, -2);
    std::string name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 2);
    if (!name.empty() || isLibraryFunction(L, function)) return name;
    return markedName(L, function, meter);
}

// The line of an error message that begins "source:line: ", or 0.
int lineOfMessage(std::string_view message, std::string_view source) {
    if (message.size() <= source.size() + 1 || message.substr(0, source.size()) != source ||
        message[source.size()] != ':') {
        return 0;
    }
    int line = 0;
    size_t at = source.size() + 1;
    for (; at < message.size() && message[at] >= '0' && message[at] <= '9' && line < 100000000; ++at) {
        line = line * 10 + (message[at] - '0');
    }
    return at < message.size() && message[at] == ':' ? line : 0;
}

std::string traceLevels(lua_State* L, lua_State* thread, int level, std::string_view error, WorkMeter* meter) {
    std::string trace;
    if (level < 0) return trace;
    const int top = lua_gettop(L);
    LevelWalk walk(L, thread, meter);
    int lines = 0;
    for (int shown = 0; walk.next(); ++shown) {
        if (shown < level || !walk.level().script) continue;
        if (++lines > 64) {
            trace += "...\n";
            break;
        }
        lua_Debug ar = walk.level().frame;
        if (!lua_getinfo(thread, "Sl", &ar)) break;
        std::string source = sourceName(L, ar);
        if (ar.currentline <= 0 && shown == level && !error.empty()) {
            ar.currentline = lineOfMessage(error, source);
            if (ar.currentline <= 0) ar.currentline = lineOfMessage(error, ar.short_src);
        }
        trace += source;
        if (ar.currentline > 0) trace += ":" + std::to_string(ar.currentline);
        std::string name = nameOf(L, walk.function(), meter);
        if (!name.empty()) trace += " function " + name;
        trace += "\n";
    }
    lua_settop(L, top);
    return trace;
}

}  // namespace

std::string functionName(lua_State* L, int index) {
    WorkMeter meter(L);
    return nameOf(L, index, &meter);
}

namespace {

// "chunk:line: " of a script frame whose source and line `ar` holds, or "" where it has no line.
std::string positionOf(lua_State* L, const lua_Debug& ar) {
    if (ar.currentline <= 0) return {};
    return sourceName(L, ar) + ":" + std::to_string(ar.currentline) + ": ";
}

}  // namespace

std::string levelPosition(lua_State* L, int level) {
    StackLevel found;
    if (!pushStackLevel(L, L, level, found)) return {};
    lua_pop(L, 1);
    if (!found.script || !lua_getinfo(L, "l", &found.frame)) return {};
    return positionOf(L, found.frame);
}

std::string callerPosition(lua_State* L, int level) {
    // While the frames below the public function's are scripts', each is a level of its own: the walk
    // is needed only past the first frame that is not. The levels an error names are mostly near.
    constexpr int kNearLevels = 8;
    for (int frame = 2; level >= 1 && level <= kNearLevels && frame <= level + 1; ++frame) {
        lua_Debug ar;
        if (!lua_getstack(L, frame, &ar) || !lua_getinfo(L, "Sl", &ar) || !isScriptFrame(ar)) break;
        if (frame == level + 1) return positionOf(L, ar);
    }
    return levelPosition(L, level);
}

std::string stackTrace(lua_State* thread, int level, std::string_view error) {
    return traceLevels(thread, thread, level, error, nullptr);
}

std::string stackTraceForScript(lua_State* L, lua_State* thread, int level) {
    WorkMeter meter(L);
    return traceLevels(L, thread, level, {}, &meter);
}

}  // namespace brivel::vm
