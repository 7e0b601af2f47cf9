#pragma once

// The seam between the Luau front end and the VM: a Luau source text becomes Lua source for LuaJIT,
// every statement kept on its original line.

#include <string>
#include <string_view>

namespace brivel::vm {

struct LoweredSource {
    bool ok = false;
    std::string lua;      // the LuaJIT source when ok
    bool takesRuntime = false;  // called with the lowered code's runtime, it returns the script's function
    int line = 0;         // where the syntax or compile error is, when not ok
    std::string message;  // the error, without position
};

// Lowers `source` with the front end: syntax and compile errors come with Luau's messages.
LoweredSource lowerLuauSource(std::string_view source);

}  // namespace brivel::vm
