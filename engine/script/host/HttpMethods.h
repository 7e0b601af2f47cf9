#pragma once

// Conversions between Luau values and JSON documents used by the HttpService methods.

#include <nlohmann/json_fwd.hpp>

struct lua_State;

namespace brivel {

// The JSON document of the Luau value at `index`; throws std::runtime_error with the script's
// message on an unsupported value, an invalid key or nesting deeper than 64.
nlohmann::json luaToJson(lua_State* L, int index, int depth);
// Pushes the Luau value of `document`; throws std::runtime_error with the script's message on
// nesting deeper than 128, leaving the partly built values on the stack for the caller to drop.
void jsonToLua(lua_State* L, const nlohmann::json& document, int depth);

// Enters JSONEncode, JSONDecode and GenerateGUID under HttpService.
void registerHttpMethods();

}  // namespace brivel
