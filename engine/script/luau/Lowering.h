#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivel::luau {

struct ParseResult;

// Names the lowered code reserves. Every generated identifier starts with kReservedPrefix; a user
// identifier that starts with it (or that LuaJIT reserves, like `goto`) is renamed to
// kReservedPrefix + "u" + name, which no generated name starts with.
inline constexpr std::string_view kReservedPrefix = "__lw_";
// A named function's lowered code holds its name as a string constant: this mark followed by the name.
inline constexpr std::string_view kFunctionNameMark{"\0fn:", 4};
// The local the lowered chunk holds the runtime table in (built from loweringRuntimeSource()).
inline constexpr std::string_view kRuntimeLocal = "__lw_rt";

// Lua 5.1 source for LuaJIT, or the compile error Luau would report.
struct LowerResult {
    bool ok = false;
    std::string code;  // valid when ok; every statement stays on its source line
    // The chunk, called with the runtime table, returns the script's code as a function; without
    // it (when the script needs no helper), the chunk is the script's code itself.
    bool takesRuntime = false;
    std::string error;   // when not ok: ":<line>: <message>", line counted from 1
    std::string message; // when not ok: the message alone
    uint32_t line = 0;   // when not ok: the error's line, counted from 1
};

// Lowers a parse without errors. Never throws (except std::bad_alloc). A parse with errors gives its
// first error.
LowerResult lower(const ParseResult& parse);

// Parses and lowers a whole script.
LowerResult lowerSource(std::string_view source);

// Lua source of a chunk that builds the runtime table of the lowered code. Load it as text and call
// it with one table of the host's functions: getmetatable (raw, ignoring __metatable), tostring,
// numbertext (a number's Luau text), fail (raises a message at the script's line), type, tonumber,
// rawget, error, next and floor, and optionally scripttype (type names for errors), namecall
// (namecall(object, name) checks a method call and returns the object) and boundary (calls a
// function from C, so that it cannot yield); other fields are ignored. Lowered chunks that take the runtime
// are called with the table it returns.
std::string_view loweringRuntimeSource();

} // namespace brivel::luau
