#include "script/vm/CallStack.h"

#include <cstring>
#include <vector>

#include "script/luau/Lowering.h"
#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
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

// Records the key (below the function on top) under which the function was found: `keys` maps it to
// the key, or to a list of its keys once it has more than one.
void addKey(lua_State* L, int keys) {
    lua_pushvalue(L, -1);
    lua_rawget(L, keys);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushvalue(L, -3);
        lua_rawset(L, keys);
        return;
    }
    if (lua_type(L, -1) == LUA_TSTRING) {
        if (lua_rawequal(L, -1, -3)) {
            lua_pop(L, 1);
            return;
        }
        lua_createtable(L, 2, 0);
        lua_insert(L, -2);
        lua_rawseti(L, -2, 1);
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        lua_rawset(L, keys);
    }
    lua_pushvalue(L, -3);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
}

// Makes the functions of the table at `table` public, and with `globals` those of the tables in it;
// a read-only library proxy stands for its library. Functions not named yet are named by their keys,
// as a C library's functions are. `keys` gets each function's keys (one installed under two names
// holds a slow path under each).
void registerTable(lua_State* L, int table, bool globals, int keys) {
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
            setEntry(L, internalsOf(L).stackFacesRef, -1, -1);
            nameByKey(L, names);
            if (lua_type(L, -2) == LUA_TSTRING && !lua_iscfunction(L, -1)) addKey(L, keys);
        } else if (globals && lua_istable(L, -1)) {
            registerTable(L, lua_gettop(L), false, keys);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

// Lua-written functions named for scripts (the library's, and the methods of the value types, which
// no table of the globals holds) are public.
void publishNamedHelpers(lua_State* L, const VmInternals& internals) {
    pushRef(L, internals.helperNamesRef);
    const int names = lua_gettop(L);
    pushRef(L, internals.stackFacesRef);
    const int faces = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, names)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TFUNCTION || lua_iscfunction(L, -1)) continue;
        lua_pushvalue(L, -1);
        lua_rawget(L, faces);
        bool known = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (known) continue;
        lua_pushvalue(L, -1);
        lua_pushvalue(L, -1);
        lua_rawset(L, faces);
    }
    lua_pop(L, 2);
}

std::string nameOf(lua_State* L, int function, WorkMeter* meter);
bool isPublicClosure(lua_State* L, int function, const VmInternals& internals);
void holdBy(lua_State* L, const VmInternals& internals, int function, int face, const std::vector<std::string>& names,
            int depth);
void holdingsOf(lua_State* L, const VmInternals& internals, int holder, int face, const std::vector<std::string>& names,
                int depth);
void deriveHeldFaces(lua_State* L, const VmInternals& internals, int keys);

}  // namespace

void registerPublicFunctions(lua_State* L) {
    lua_checkstack(L, 20);
    int top = lua_gettop(L);
    const VmInternals& internals = internalsOf(L);
    lua_newtable(L);
    const int keys = lua_gettop(L);
    pushRef(L, internals.globalsRef);
    registerTable(L, lua_gettop(L), true, keys);
    lua_settop(L, keys);
    publishNamedHelpers(L, internals);
    deriveHeldFaces(L, internals, keys);
    lua_settop(L, top);
}

void pushPublicClosureMark(lua_State* L) { pushRef(L, internalsOf(L).publicClosureMarkRef); }

void setPublicFunction(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TFUNCTION || !lua_checkstack(L, 20)) return;
    const int function = absoluteIndex(L, index);
    const VmInternals& internals = internalsOf(L);
    setEntry(L, internals.stackFacesRef, function, function);
    holdingsOf(L, internals, function, function, {nameOf(L, function, nullptr)}, 0);
}

void hideHeldFunctions(lua_State* L, int table) {
    if (!lua_checkstack(L, 20)) return;
    table = absoluteIndex(L, table);
    const VmInternals& internals = internalsOf(L);
    lua_pushboolean(L, 0);
    const int hidden = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_type(L, -1) == LUA_TFUNCTION) holdBy(L, internals, lua_gettop(L), hidden, {}, 0);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void setStackFace(lua_State* L, int internal, int face) { setEntry(L, internalsOf(L).stackFacesRef, internal, face); }

void setArgumentFace(lua_State* L, int function) {
    if (lua_type(L, function) != LUA_TFUNCTION) return;
    function = absoluteIndex(L, function);
    pushRef(L, internalsOf(L).stackFacesRef);
    lua_pushvalue(L, function);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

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

// The key of the function at `function` in the table at `table`, each entry looked at charged.
bool tableHolds(lua_State* L, int table, int function, WorkMeter* meter, std::string* key) {
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (meter != nullptr) meter->add(kStepWork);
        if (lua_rawequal(L, -1, function)) {
            if (key != nullptr && lua_type(L, -2) == LUA_TSTRING) *key = lua_tostring(L, -2);
            lua_pop(L, 2);
            return true;
        }
        lua_pop(L, 1);
    }
    return false;
}

// Whether the function at `function` is in the shared globals or in one of their library tables (the
// tables behind the read-only proxies: no script writes there); `key` gets the name it is found by.
bool findInGlobals(lua_State* L, int function, WorkMeter* meter, std::string* key) {
    if (!lua_checkstack(L, 6)) return false;
    const int top = lua_gettop(L);
    const VmInternals& internals = internalsOf(L);
    pushRef(L, internals.globalsRef);
    pushRef(L, internals.proxiesRef);
    bool found = tableHolds(L, top + 1, function, meter, key);
    lua_pushnil(L);
    while (!found && lua_next(L, top + 1)) {
        lua_rawget(L, top + 2);
        if (lua_istable(L, -1)) found = tableHolds(L, lua_gettop(L), function, meter, key);
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return found;
}

// Walks the levels of `thread`'s stack as scripts count them, from level 0 outward. Each level
// found is settled only once the next frame that shows is known: a public function's call of
// another one for its own work is part of the caller's level. LuaJIT finds frame n by walking n
// frames, and each frame is read, so with a meter the work is charged as the steps add up. What the
// walk pushes onto L stays there: the caller restores L's top.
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

    // Pushes the function the frame of `function` (LuaJIT's frame `index`) shows, or nothing for a
    // hidden frame.
    bool pushFace(int function, int index, lua_Debug& ar) {
        lua_pushvalue(L_, function);
        lua_rawget(L_, faces());
        if (lua_type(L_, -1) == LUA_TFUNCTION) return true;
        if (lua_type(L_, -1) == LUA_TBOOLEAN) return pushArgumentFace(ar);
        lua_pop(L_, 1);
        if (isPublicClosure(L_, function, internals_)) {
            lua_pushvalue(L_, function);
            return true;
        }
        if (lua_tocfunction(L_, function) == callAcrossBoundary) return false;
        // A function a public function holds shows it where it took the public function's frame by a
        // tail call, whoever called the public function: wherever the frame below is not part of that
        // public function's work. Above the public function's own frame, or one of what it holds, it is
        // part of its work; held by more than one it shows neither.
        pushRef(L_, internals_.heldFacesRef);
        lua_pushvalue(L_, function);
        lua_rawget(L_, -2);
        lua_remove(L_, -2);
        const int held = lua_type(L_, -1);
        if (held == LUA_TFUNCTION && !calledByItsFace(index, lua_gettop(L_))) return true;
        lua_pop(L_, 1);
        if (held != LUA_TNIL) return false;
        if (showsItself(function, index, ar)) {
            lua_pushvalue(L_, function);
            return true;
        }
        return false;
    }

    // A function no public function holds shows itself where a script reaches it: the function a
    // script's `for` calls each pass (a library function's iterator), a C function named for scripts
    // (one a library function handed out, a method of the host's types) that a script, another
    // library function or the host called, and any function installed in the globals after they were
    // registered. A metamethod's frame stands for the script's instruction.
    bool showsItself(int function, int index, lua_Debug& ar) {
        const bool named =
            lua_iscfunction(L_, function) && registeredFunctionName(lua_tocfunction(L_, function)) != nullptr;
        if (calledByScript(index)) {
            if (lua_getinfo(thread_, "n", &ar)) {
                if (isIterator(ar)) return true;
                const bool metamethod = ar.namewhat != nullptr && std::strcmp(ar.namewhat, "metamethod") == 0;
                if (named && !metamethod) return true;
            }
        } else if (named && !calledByItsFace(index, function)) {
            // Called by another library function (pcall, table.sort) or by the host.
            return true;
        }
        return findInGlobals(L_, function, meter_, nullptr);
    }

    // Replaces the mark on top with the frame's first argument, when that is a public function; false
    // (nothing left) when it is not.
    bool pushArgumentFace(lua_Debug& ar) {
        lua_pop(L_, 1);
        if (lua_getlocal(thread_, &ar, 1) == nullptr) return false;
        if (thread_ != L_) lua_xmove(thread_, L_, 1);
        const int argument = lua_gettop(L_);
        if (lua_type(L_, argument) == LUA_TFUNCTION) {
            if (isPublicClosure(L_, argument, internals_)) return true;
            lua_pushvalue(L_, argument);
            lua_rawget(L_, faces());
            const bool shown = lua_rawequal(L_, -1, argument) != 0;
            lua_pop(L_, 1);
            if (shown) return true;
        }
        lua_pop(L_, 1);
        return false;
    }

    bool calledByScript(int index) {
        if (meter_ != nullptr) meter_->add((static_cast<size_t>(index) + 2) * kSteppedFrameWork + kReadFrameWork);
        lua_Debug caller;
        return lua_getstack(thread_, index + 1, &caller) && lua_getinfo(thread_, "S", &caller) && isScriptFrame(caller);
    }

    // Whether the frame below LuaJIT's frame `index` is doing the work of the public function at `face`
    // (it is that function, or what stands for it), or some other internal work (a helper no public
    // function holds alone). Below a script, another public function or nothing, the public
    // function's own frame is gone.
    bool calledByItsFace(int index, int face) {
        if (meter_ != nullptr) meter_->add((static_cast<size_t>(index) + 2) * kSteppedFrameWork + kReadFrameWork);
        lua_Debug caller;
        if (!lua_getstack(thread_, index + 1, &caller) || !lua_getinfo(thread_, "Sf", &caller)) return false;
        if (thread_ != L_) lua_xmove(thread_, L_, 1);
        if (isScriptFrame(caller)) {
            lua_pop(L_, 1);
            return false;
        }
        lua_pushvalue(L_, -1);
        lua_rawget(L_, faces());
        if (lua_type(L_, -1) == LUA_TNIL) {
            lua_pop(L_, 1);
            pushRef(L_, internals_.heldFacesRef);
            lua_pushvalue(L_, -2);
            lua_rawget(L_, -2);
            lua_remove(L_, -2);
        }
        const bool work = lua_type(L_, -1) != LUA_TFUNCTION || lua_rawequal(L_, -1, face) != 0;
        lua_pop(L_, 2);
        return work;
    }

    // LuaJIT names the function a `for` calls by the hidden local that holds it.
    static bool isIterator(const lua_Debug& ar) {
        return ar.name != nullptr && std::strcmp(ar.name, "(for generator)") == 0;
    }

    // Reads the next frame; true when it settles the pending level.
    bool readFrame() {
        const int index = frame_++;
        if (meter_ != nullptr) meter_->add((static_cast<size_t>(index) + 1) * kSteppedFrameWork + kReadFrameWork);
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
        } else if (!pushFace(function, index, ar)) {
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

// The name the lowering left among a script function's constants, or "".
std::string markedName(lua_State* L, int function, WorkMeter* meter) {
    if (internalsOf(L).functionConstantsRef == LUA_NOREF || !lua_checkstack(L, 4)) return {};
    WorkBatch work(L);
    for (int index = -1;; --index) {
        // Each constant looked at is a call.
        if (meter != nullptr) work.add(kCallWork);
        pushRef(L, internalsOf(L).functionConstantsRef);  // jit.util.funck
        lua_pushvalue(L, function);
        lua_pushnumber(L, index);
        lua_call(L, 2, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            work.flush();
            return {};
        }
        size_t length = 0;
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
        std::string_view mark = luau::kFunctionNameMark;
        if (text != nullptr && length >= mark.size() && std::string_view(text, mark.size()) == mark) {
            std::string name(text + mark.size(), length - mark.size());
            lua_pop(L, 1);
            work.flush();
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
    if (!name.empty()) return name;
    if (!isLibraryFunction(L, function)) return markedName(L, function, meter);
    // One installed in the globals after they were registered goes by its key there.
    findInGlobals(L, function, meter, &name);
    return name;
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

// The line `error` names for the frame `ar` (with its source read), or 0.
int lineOfError(lua_State* L, std::string_view error, const lua_Debug& ar) {
    if (error.empty()) return 0;
    int line = lineOfMessage(error, sourceName(L, ar));
    return line > 0 ? line : lineOfMessage(error, ar.short_src);
}

// Lines after which the host's trace of a failed thread stops: the host reads it outside the
// deadline's reach. A script's traceback shows every level: its walk checks the budget, and its text
// counts against the memory cap.
constexpr int kHostTraceLines = 64;

std::string traceLevels(lua_State* L, lua_State* thread, int level, std::string_view error, WorkMeter* meter) {
    std::string trace;
    if (level < 0) return trace;
    const int top = lua_gettop(L);
    LevelWalk walk(L, thread, meter);
    int lines = 0;
    for (int shown = 0; walk.next(); ++shown) {
        if (shown < level || !walk.level().script) continue;
        if (meter == nullptr && ++lines > kHostTraceLines) {
            trace += "...\n";
            break;
        }
        lua_Debug ar = walk.level().frame;
        if (!lua_getinfo(thread, "Sl", &ar)) break;
        if (ar.currentline <= 0 && shown == level) ar.currentline = lineOfError(L, error, ar);
        std::string line = sourceName(L, ar);
        if (ar.currentline > 0) line += ":" + std::to_string(ar.currentline);
        std::string name = nameOf(L, walk.function(), meter);
        if (!name.empty()) line += " function " + name;
        line += "\n";
        if (meter != nullptr) {
            // The line is written out, its source and line looked up.
            meter->add(kReadFrameWork + line.size());
            checkRoom(L, trace.size(), line.size());
        }
        trace += line;
    }
    lua_settop(L, top);
    return trace;
}

// The message a failed thread other than L ended with (coroutine.resume and wrap keep it; a thread
// resumed from C has it on top), or "".
std::string failedThreadMessage(lua_State* L, lua_State* thread) {
    if (thread == L || lua_status(thread) <= LUA_YIELD) return {};
    if (!lua_checkstack(L, 2) || !lua_checkstack(thread, 1)) return {};
    pushRef(L, internalsOf(L).coroutineErrorsRef);
    lua_pushthread(thread);
    lua_xmove(thread, L, 1);
    lua_rawget(L, -2);
    std::string message;
    if (lua_type(L, -1) == LUA_TSTRING) {
        message = lua_tostring(L, -1);
    } else if (lua_isnil(L, -1) && lua_type(thread, -1) == LUA_TSTRING) {
        message = lua_tostring(thread, -1);
    }
    lua_pop(L, 2);
    return message;
}

}  // namespace

namespace {

// How deep the functions that a public function holds are followed: its slow path, what that calls.
constexpr int kHeldDepth = 3;

// The function at `function` is held by the public function at `face` (false: by more than one, or by
// the lowering's runtime, whose frames stand for instructions). Where the public function's own frame
// is gone (it tail-called this one), this one's frame shows it. What it holds is followed in turn.
void holdBy(lua_State* L, const VmInternals& internals, int function, int face, const std::vector<std::string>& names,
            int depth) {
    if (depth > kHeldDepth) return;
    pushRef(L, internals.stackFacesRef);
    lua_pushvalue(L, function);
    lua_rawget(L, -2);
    const bool known = !lua_isnil(L, -1);
    lua_pop(L, 2);
    if (known) return;
    pushRef(L, internals.heldFacesRef);
    const int held = lua_gettop(L);
    lua_pushvalue(L, function);
    lua_rawget(L, held);
    // Once held by two, a function and all it holds stand for neither.
    if (lua_isnil(L, -1)) {
        const bool c = lua_iscfunction(L, function);
        if ((c && lua_tocfunction(L, function) == callAcrossBoundary) || (!c && !isLibraryFunction(L, function)) ||
            isPublicClosure(L, function, internals)) {
            lua_settop(L, held - 1);
            return;
        }
        lua_pushvalue(L, face);
    } else if (lua_type(L, -1) == LUA_TFUNCTION && !lua_rawequal(L, -1, face)) {
        lua_pushboolean(L, 0);
    } else {
        lua_settop(L, held - 1);
        return;
    }
    lua_replace(L, -2);
    const int recorded = lua_gettop(L);
    lua_pushvalue(L, function);
    lua_pushvalue(L, recorded);
    lua_rawset(L, held);
    holdingsOf(L, internals, function, recorded, names, depth + 1);
    lua_settop(L, held - 1);
}

// What the function at `holder` holds: the functions among its upvalues, and in a table among them the
// entries under the public function's names (a table of slow paths, one for each public function).
void holdingsOf(lua_State* L, const VmInternals& internals, int holder, int face, const std::vector<std::string>& names,
                int depth) {
    if (!lua_checkstack(L, 20)) return;
    for (int n = 1; lua_getupvalue(L, holder, n) != nullptr; ++n) {
        const int value = lua_gettop(L);
        if (lua_type(L, value) == LUA_TFUNCTION) {
            holdBy(L, internals, value, face, names, depth);
        } else if (lua_type(L, value) == LUA_TTABLE) {
            for (const std::string& name : names) {
                if (name.empty()) continue;
                lua_pushlstring(L, name.data(), name.size());
                lua_rawget(L, value);
                if (lua_type(L, -1) == LUA_TFUNCTION) holdBy(L, internals, lua_gettop(L), face, names, depth);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, value - 1);
    }
}

// For each public function, what it holds; `keys` has the keys each was installed under.
void deriveHeldFaces(lua_State* L, const VmInternals& internals, int keys) {
    pushRef(L, internals.stackFacesRef);
    const int faces = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, faces)) {
        if (lua_rawequal(L, -1, -2)) {
            const int function = lua_gettop(L);
            // A C function without upvalues holds nothing.
            if (lua_iscfunction(L, function) && lua_getupvalue(L, function, 1) == nullptr) {
                lua_pop(L, 1);
                continue;
            }
            if (lua_iscfunction(L, function)) lua_pop(L, 1);
            std::vector<std::string> names = {nameOf(L, function, nullptr)};
            lua_pushvalue(L, function);
            lua_rawget(L, keys);
            const int count = lua_istable(L, -1) ? static_cast<int>(lua_objlen(L, -1)) : 1;
            for (int i = 1; i <= count; ++i) {
                if (lua_istable(L, -1)) lua_rawgeti(L, -1, i);
                else lua_pushvalue(L, -1);
                if (lua_type(L, -1) == LUA_TSTRING && names.front() != lua_tostring(L, -1)) {
                    names.emplace_back(lua_tostring(L, -1));
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            holdingsOf(L, internals, function, function, names, 0);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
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

std::string raisingPosition(lua_State* L) {
    const int top = lua_gettop(L);
    WorkMeter meter(L);
    LevelWalk walk(L, L, &meter);
    std::string position;
    // A running function that shows no level of its own (a metamethod's) is the script's instruction.
    for (int shown = 0; shown < 2 && walk.next(); ++shown) {
        if (!walk.level().script) continue;
        lua_Debug ar = walk.level().frame;
        if (lua_getinfo(L, "Sl", &ar)) position = positionOf(L, ar);
        break;
    }
    lua_settop(L, top);
    return position;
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
    return traceLevels(L, thread, level, failedThreadMessage(L, thread), &meter);
}

int currentLine(lua_State* L, lua_State* thread, const StackLevel& level) {
    lua_Debug ar = level.frame;
    if (!level.script || !lua_getinfo(thread, "Sl", &ar)) return -1;
    if (ar.currentline <= 0 && level.index == 0) {
        int line = lineOfError(L, failedThreadMessage(L, thread), ar);
        if (line > 0) return line;
    }
    return ar.currentline;
}

}  // namespace brivel::vm
