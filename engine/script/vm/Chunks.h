#pragma once

// Loading script chunks and giving scripts their own environments.

#include <string>
#include <string_view>

struct lua_State;

namespace brivel::vm {

// Lowers a Luau source text and loads it as text (never bytecode) under the chunk name, so that
// messages and traces read "chunkName:line". On success pushes the function (its environment is
// the shared globals until setScriptEnvironment) and returns true; otherwise sets `error` to
// "chunkName:line: message" and pushes nothing. May raise only when memory runs out.
bool loadChunk(lua_State* L, const std::string& chunkName, std::string_view source, std::string& error);

// Pushes the helpers of lowered code: a chunk lowered by the front end that takes the runtime
// (LowerResult::takesRuntime) is called with them and returns the script's function. loadChunk
// does this itself.
void pushLoweringRuntime(lua_State* L);

// Pushes a new script environment: an empty table whose reads fall through to the shared, read-only
// globals, with a locked metatable. Scripts' global assignments land in it.
void pushScriptEnvironment(lua_State* L);

// Pops the environment on top of L's stack and makes it the globals of `thread` (what getfenv(0)
// and C functions called from it see) and of the function at absolute index `functionIndex` of `thread`, when not 0.
void setScriptEnvironment(lua_State* L, lua_State* thread, int functionIndex);

// Pushes the shared globals table (for the host's own registrations before scripts run).
void pushSharedGlobals(lua_State* L);

}  // namespace brivel::vm
