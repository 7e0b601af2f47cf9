#pragma once
// Where scripts differ from Luau, and why: docs/script-library.md.

// The call stack as scripts see it. Library functions are built from LuaJIT's own functions, C
// functions and Lua-written helpers, whose frames show where the library function's single frame
// would. Every reader of the stack for a script goes through here (debug.info, debug.traceback,
// error's level, getfenv and setfenv): a frame shows a script function, a public function, or the
// public function an internal one stands for; any other frame is hidden, and the levels count the
// frames that show. A script function shows its source, line and declared name; a library function
// shows as C does: "[C]", no line, its name, no parameters and varargs.
//
// What an internal function stands for is mostly derived from how the library is installed: a
// function a public function holds (an upvalue, or the entry under its own name in a table it holds:
// its slow path) shows that public function where it took its frame by a tail call, whoever called
// the public function (a script, another library function, the host, nothing: a coroutine's body),
// unless another public function holds it too. The function a script's `for` calls is the script's
// own to see, a C function named for scripts shows itself wherever it is not a metamethod the VM
// called for a script's instruction, and a function installed in the globals after they were
// registered is public.

#include <initializer_list>
#include <string>
#include <string_view>

#include <lua.hpp>

namespace brivel::vm {

// Makes every function in the shared globals and in their library tables (through read-only
// proxies), and every Lua-written function named for scripts, a public function, which frames show as
// itself; what each holds stands for it. Call again after adding globals.
void registerPublicFunctions(lua_State* L);
// Makes the function at `index` public, and what it holds stand for it.
void setPublicFunction(lua_State* L, int index);
// The functions of the table at `table`, and what they hold, stand for no public function (the
// lowering's runtime: their frames are instructions of the script's).
void hideHeldFunctions(lua_State* L, int table);
// Frames of the internal function at `internal` show the public function at `face` (a function of
// its own that the public one tail-calls, so that the public frame is gone).
void setStackFace(lua_State* L, int internal, int face);
// Frames of the function at `function` show their first argument, when that is a public function: a
// helper that public closures tail-call with themselves (coroutine.wrap's functions, whose `finish`
// raises their coroutine's error).
void setArgumentFace(lua_State* L, int function);
// Sets library[name] to helpers[name] for each name (`helpers` an absolute index), where the helper
// tail-calls the function it replaces: frames of the replaced function show the helper.
void replaceWithHelpers(lua_State* L, int library, int helpers, std::initializer_list<const char*> names);
// The public function at `caller` calls the public function `callee` for its own work (print calls
// tostring): a frame of `callee` right above a frame of `caller` is part of the caller's level.
void setInternalCallee(lua_State* L, int caller, int callee);

// Pushes the mark of closures that Lua-written helpers make for scripts (coroutine.wrap's function):
// a helper function whose first upvalue is the mark is public, which spares a registration for each.
void pushPublicClosureMark(lua_State* L);

// A stack level as scripts count it (0 is the running function, 1 its caller...).
struct StackLevel {
    lua_Debug frame;      // LuaJIT's frame, for getinfo on `thread`
    int index = 0;        // its level as LuaJIT counts them
    bool script = false;  // a script function's own frame; else a public (C-like) function
};

// Finds level `level` of `thread` and pushes the function it shows onto L; false (nothing pushed)
// when the stack has no such level. `thread` may be L.
bool pushStackLevel(lua_State* L, lua_State* thread, int level, StackLevel& found);
// The line a level found on `thread` is at: -1 for a library function; for the frame a failed thread
// died in, where LuaJIT keeps none, the line its error message names.
int currentLine(lua_State* L, lua_State* thread, const StackLevel& level);

// Whether the function at `index` is a library function: C, a Lua-written helper, or one of
// LuaJIT's own functions written in Lua, known to the sandbox or not. Such a function shows as C
// does, runs in the shared environment, and no script may change its environment. Every other
// function is a script's.
bool isLibraryFunction(lua_State* L, int index);

// The name the function at `index` was declared with: a library function's name, or the name the
// lowering left among a script function's constants; "" for an anonymous function.
std::string functionName(lua_State* L, int index);

// "chunk:line: " of level `level` of L's stack (level 0 the innermost function that shows, as for
// the running library function), or "" when that level is a library function, has no line or does
// not exist: the position error(message, level) adds.
std::string levelPosition(lua_State* L, int level);
// The same, called from a hidden C function that a public function called (error's and assert's
// raise): level 0 is that public function, LuaJIT's frame 1.
std::string callerPosition(lua_State* L, int level);

// "chunk:line: " for an error the running function raises: of its caller's level when that is a
// script function's, of its own when it shows none (a metamethod's, which stands for the script's
// instruction); "" when its caller is a library function or there is none, as for a C function a C
// function called.
std::string raisingPosition(lua_State* L);

// One line per script function from level `level` of `thread`'s stack outward: "chunk:line function
// name", without the name for an anonymous function and without the line where there is none;
// library functions have no line. `error` is the message a failed thread ended with: the VM keeps
// no position for a script frame that failed on top of a thread, and the message's own "chunk:line: "
// prefix gives it. Reads no clock and raises no error, so the host can trace a failed thread
// outside a protected call; stops after 64 lines.
std::string stackTrace(lua_State* thread, int level = 0, std::string_view error = {});
// The same for debug.traceback, from L (which may be `thread`), with every level: the walk checks the
// budget as it goes, and the text counts against the memory cap. A failed coroutine's message is the
// one it ended with.
std::string stackTraceForScript(lua_State* L, lua_State* thread, int level);

}  // namespace brivel::vm
