// Luau source through the parser and the lowering. Lowered text must load in plain LuaJIT: a
// failure there is a fault of the lowering, unless it is one of LuaJIT's own limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "script/luau/Lowering.h"

namespace {

// LuaJIT's limits on a function's size and nesting: errors it raises for programs that are valid.
bool isLuaJitLimit(std::string_view message) {
    for (std::string_view limit : {"too complex", "has more than", "too many", "too long", "overflow",
                                   "not enough memory"}) {
        if (message.find(limit) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const brivel::luau::LowerResult lowered = brivel::luau::lowerSource(source);
    if (!lowered.ok) {
        if (lowered.message.empty() || lowered.line == 0) std::abort();  // a failure always says where and why
        return 0;
    }
    lua_State* L = luaL_newstate();
    if (L == nullptr) return 0;
    if (luaL_loadbuffer(L, lowered.code.data(), lowered.code.size(), "=lowered") != 0) {
        const char* message = lua_tostring(L, -1);
        const std::string text = message != nullptr ? message : "";
        if (!isLuaJitLimit(text)) {
            std::fprintf(stderr, "lowered code does not load: %s\n---\n%s\n---\n", text.c_str(), lowered.code.c_str());
            std::abort();
        }
    }
    lua_close(L);
    return 0;
}
