#pragma once

// Runs lowered Luau on a plain LuaJIT state with the lowering runtime installed and print captured.

#include <string>
#include <string_view>

struct lua_State;

namespace brivel::luau::testing {

struct RunOutcome {
    bool lowered = false; // false: error holds the compile error
    bool ok = false;      // ran to the end
    std::string output;   // printed lines, each ended by '\n'
    std::string error;    // compile or run-time error text
    std::string code;     // the lowered source
};

class LoweredRunner {
public:
    // numberText: Lua source of the function that gives a number's text to joins and interpolation
    // (by default LuaJIT's own text).
    explicit LoweredRunner(std::string_view numberText = "function(n) return n .. '' end");
    ~LoweredRunner();
    LoweredRunner(const LoweredRunner&) = delete;
    LoweredRunner& operator=(const LoweredRunner&) = delete;

    // Lowers and runs source as chunk "=script" (errors read "script:<line>: ...").
    RunOutcome run(std::string_view source);

    lua_State* state() const { return L_; }
    std::string output;

private:
    lua_State* L_ = nullptr;
};

} // namespace brivel::luau::testing
