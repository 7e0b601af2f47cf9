#pragma once
// Shared by the place loader and its value conversion only.

#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>

#include "core/Value.h"

namespace brivel {

struct PropertyInfo;

namespace place {

// A load failure whose message is already complete.
class LoadError : public std::runtime_error {
public:
    explicit LoadError(const char* message) : std::runtime_error(message) {}
    explicit LoadError(const std::string& message) : std::runtime_error(message) {}
};

// The JSON value as a value of the property's type. Throws LoadError (context + ": " + the rule)
// when it fits no accepted form, and the JSON library's type error for a non-number inside an
// array of the right length.
Value convert(const PropertyInfo& property, const nlohmann::json& value, const std::string& context);

// [x, y, z] of three numbers; otherwise LoadError context + ": expected [x, y, z]".
Vec3 vec3(const nlohmann::json& value, const std::string& context);

// The number held; the library's type error "type must be number, but is ..." for anything
// else, booleans included.
double number(const nlohmann::json& value);

}  // namespace place
}  // namespace brivel
