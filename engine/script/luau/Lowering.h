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
// Texts of this many bytes or more are long: LuaJIT compares two of them itself, reading no clock, so
// the lowered code's order comparisons check an operand once such a text may exist (the VM's
// kLargeWork). Until then they run without the check, and a chunk's functions read that flag as
// their upvalue kLongTextFlag, which the runtime's `join` makes the one its `l` (mark) sets: the
// upvalue kLongTextMarkUpvalue of that function.
inline constexpr size_t kLongText = size_t{1} << 16;
// LuaJIT's error messages add a position and a few words to a text, or to one name of a chunk
// ("chunk:line: attempt to index field 'name' (a nil value)"), never more than this many bytes. A
// chunk holding a name or text of kLongText - kMessageRoom bytes or more sets the flag as it starts.
inline constexpr size_t kMessageRoom = 1024;
inline constexpr const char* kLongTextFlag = "__lw_L";
// The upvalues of a chunk's budget checks that the runtime's `join` makes the budget's own: the flag
// the loop counts are compared with (0, raised above any count when the clock must be read), and
// the count of function entries (set below any count then).
inline constexpr const char* kClockFlag = "__lw_W";
inline constexpr const char* kCallCount = "__lw_n";
inline constexpr const char* kLongTextMarkUpvalue = "longTexts";

struct LowerOptions {
    // Put a budget check at every function entry and at the head of every loop body: a count down
    // that calls the runtime's `budget` when it runs out.
    bool budgetChecks = true;
};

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
LowerResult lower(const ParseResult& parse, const LowerOptions& options = {});

// Parses and lowers a whole script.
LowerResult lowerSource(std::string_view source, const LowerOptions& options = {});

// Lua source of a chunk that builds the runtime table of the lowered code. Load it as text and call
// it with one table of the host's functions: getmetatable (raw, ignoring __metatable), budget,
// tostring, numbertext (a number's Luau text), fail (raises a message at the script's line), type,
// tonumber, rawget, error, next and floor, and optionally scripttype (type names for errors),
// namecall (namecall(object, name) checks a method call and returns the object), large with
// largework (the budget check of work done at once) and join (joins the long-text flag, kLongText
// above; without it each chunk keeps a flag of its own, never set); lowered chunks that take the
// runtime are called with the table it returns. budget is called when a count of budget checks runs
// out; it may raise the timeout and returns the next count (a positive number).
std::string_view loweringRuntimeSource();

} // namespace brivel::luau
