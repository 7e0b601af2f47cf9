#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

// Readers of web API answers, shared by the API client's operations.
namespace brivel::api {

// Parses text as one strict JSON object. On false, error is what + ": invalid JSON (" + the
// parser's message + ")" or what + ": response is not a JSON object".
bool parseJson(const std::string& text, nlohmann::json& value, std::string& error, const char* what);

// Reads object[key] into out when present, not null and of a usable type; otherwise returns false
// and leaves out alone. Numbers outside the target's range saturate; fractions are cut toward zero.
// std::string: strings only. std::int64_t and std::uint64_t: numbers, never booleans (a negative
// number read as unsigned wraps to a very large one). int: numbers and booleans.
template <class T>
bool field(const nlohmann::json& object, const char* key, T& out);

template <>
bool field<std::string>(const nlohmann::json& object, const char* key, std::string& out);
template <>
bool field<std::int64_t>(const nlohmann::json& object, const char* key, std::int64_t& out);
template <>
bool field<std::uint64_t>(const nlohmann::json& object, const char* key, std::uint64_t& out);
template <>
bool field<int>(const nlohmann::json& object, const char* key, int& out);

}  // namespace brivel::api
