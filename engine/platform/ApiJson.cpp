#include "platform/ApiJson.h"

#include <cmath>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/JsonNumbers.h"

namespace brivel::api {
namespace {

// The value under key, or null when the key is absent or holds null.
const nlohmann::json* lookup(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

bool parseJson(const std::string& text, nlohmann::json& value, std::string& error, const char* what) {
    try {
        value = nlohmann::json::parse(text);
    } catch (const std::exception& failure) {
        error = std::string(what) + ": invalid JSON (" + failure.what() + ")";
        return false;
    }
    if (!value.is_object()) {
        error = std::string(what) + ": response is not a JSON object";
        return false;
    }
    return true;
}

template <>
bool field<std::string>(const nlohmann::json& object, const char* key, std::string& out) {
    const nlohmann::json* value = lookup(object, key);
    if (!value || !value->is_string()) return false;
    out = value->get_ref<const std::string&>();
    return true;
}

template <>
bool field<std::int64_t>(const nlohmann::json& object, const char* key, std::int64_t& out) {
    const nlohmann::json* value = lookup(object, key);
    if (!value) return false;
    if (!value->is_number()) return false;
    out = jsonInteger<std::int64_t>(*value);
    return true;
}

template <>
bool field<std::uint64_t>(const nlohmann::json& object, const char* key, std::uint64_t& out) {
    const nlohmann::json* value = lookup(object, key);
    if (!value) return false;
    if (value->is_number_unsigned()) {
        out = value->get<std::uint64_t>();
    } else if (value->is_number_integer()) {
        out = static_cast<std::uint64_t>(value->get<std::int64_t>());
    } else if (value->is_number_float()) {
        const double number = value->get<double>();
        // A negative number wraps as a negative integer does, to a size no transfer meets.
        out = number < 0 ? static_cast<std::uint64_t>(saturatingTruncate<std::int64_t>(number))
                         : saturatingTruncate<std::uint64_t>(number);
    } else {
        return false;
    }
    return true;
}

template <>
bool field<int>(const nlohmann::json& object, const char* key, int& out) {
    const nlohmann::json* value = lookup(object, key);
    if (!value) return false;
    if (value->is_boolean()) {
        out = value->get<bool>() ? 1 : 0;
    } else if (value->is_number()) {
        out = jsonInteger<int>(*value);
    } else {
        return false;
    }
    return true;
}

}  // namespace brivel::api
