#pragma once

#include <string>

#include "core/Value.h"

namespace brivel {

struct PropertyInfo;

// Converts `value` to the type of `property` for assignment. Returns true with the converted
// value in `out`, or false with the assignment error ("Unable to assign property <name>.
// <expected> expected, got <type>") in `error`; `out` is unspecified then. Never throws.
bool coerceToPropertyType(const PropertyInfo& property, const Value& value, Value& out, std::string& error);

// As coerceToPropertyType, without copying a value that needs no conversion: returns `&value`
// itself when it already fits, `&scratch` holding the converted value, or null with `error`
// set.
const Value* coerceForAssignment(const PropertyInfo& property, const Value& value, Value& scratch,
                                 std::string& error);

// Reads a number from the start of `text` as strtod does (leading blanks skipped, decimal or
// hexadecimal, infinity and NaN accepted, the rest ignored). False when no number starts the
// text or it lies outside the range of a double.
bool parseLeadingNumber(const std::string& text, double& out);

}  // namespace brivel
