#pragma once

// Script-facing errors in the wording scripts expect, and stack traces.

#include <string>
#include <string_view>

struct lua_State;
struct lua_Debug;
typedef int (*lua_CFunction)(lua_State* L);

namespace brivel::vm {

// Raises `message` as a script error prefixed with the innermost script line ("chunk:line: ").
// Percent signs are not interpreted. Never returns.
[[noreturn]] void raiseError(lua_State* L, std::string_view message);
// The same without any prefix.
[[noreturn]] void raiseRaw(lua_State* L, std::string_view message);

// "invalid argument #n to 'name' (detail)", the name being the library function's own (calledName).
[[noreturn]] void raiseArgumentError(lua_State* L, int arg, std::string_view detail);
// "invalid argument #n to 'name' (expected expected, got actual)", or
// "missing argument #n to 'name' (expected expected)" when the argument is absent.
[[noreturn]] void raiseTypeError(lua_State* L, int arg, std::string_view expected);

// Argument readers raising the errors above. Numeric strings count as numbers, numbers as strings.
double checkNumber(lua_State* L, int arg);
double optNumber(lua_State* L, int arg, double fallback);
int checkInt(lua_State* L, int arg);  // a number truncated to int, saturating
int intOrMin(double value);  // truncated as C converts to int: INT_MIN out of range or NaN
int checkIntOrMin(lua_State* L, int arg);  // a number converted by intOrMin
int optInt(lua_State* L, int arg, int fallback);
std::string_view checkString(lua_State* L, int arg);
std::string_view optString(lua_State* L, int arg, std::string_view fallback);
void checkTable(lua_State* L, int arg);
void checkAny(lua_State* L, int arg);

// Names `function` for errors and the stack: the first name given is its own, any other an alias it
// is installed under too; "" for one with no name that still goes by none but its own (an iterator a
// library function hands out). Process-wide; names must outlive the process's states.
void nameFunction(lua_CFunction function, const char* name);
// Its own name, or null.
const char* registeredFunctionName(lua_CFunction function);
// Whether `name` is its own name or one of its aliases.
bool isRegisteredName(lua_CFunction function, std::string_view name);

// The script-visible type name of a value: Luau's type names, or a userdata's "__type".
std::string typeName(lua_State* L, int index);
// The name of the library function running (the C function, or the Lua-written library function that
// reached it): its own, or the alias the call used; the call's name for a function with none, or "?".
std::string calledName(lua_State* L);
// "chunk:line: " of the script function that called the running library function, or "" when a
// library function (pcall, table.sort...) called it: the position an error it raises gets.
std::string scriptPosition(lua_State* L);
// "chunk:line: " of the innermost script frame at or above `level` (1: above the running function),
// past protected calls, or "" when there is none.
std::string innermostScriptPosition(lua_State* L, int level = 1);
// The chunk name of a frame as scripts see it: without the "=" or "@" marker of its source, and
// as the script was named when it was loaded.
std::string sourceName(lua_State* L, const lua_Debug& ar);

}  // namespace brivel::vm
