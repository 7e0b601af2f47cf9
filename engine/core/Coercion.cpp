#include "core/Coercion.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/ClassRegistry.h"
#include "core/Enums.h"
#include "core/NumberConversion.h"

namespace brivel {

namespace {

const char* expectedWord(ValueType type) {
    switch (type) {
        case ValueType::Boolean: return "bool";
        case ValueType::Number: return "number";
        case ValueType::String: return "string";
        case ValueType::Vector2: return "Vector2";
        case ValueType::Vector3: return "Vector3";
        case ValueType::CFrame: return "CFrame";
        case ValueType::Color3: return "Color3";
        case ValueType::Instance: return "Instance";
        case ValueType::BrickColor: return "BrickColor";
        case ValueType::UDim: return "UDim";
        case ValueType::UDim2: return "UDim2";
        default: return "value";
    }
}

const Value* refuse(const PropertyInfo& property, const Value& value, std::string& error) {
    error = "Unable to assign property ";
    error += property.name;
    error += ". ";
    if (property.type == ValueType::EnumItem) {
        error += "Enum.";
        error += property.enumType ? property.enumType->name : std::string("?");
    } else {
        error += expectedWord(property.type);
    }
    error += " expected, got ";
    error += valueTypeName(value.type());
    return nullptr;
}

const Value* coerceEnum(const PropertyInfo& property, const Value& value, Value& scratch, std::string& error) {
    const EnumType* type = property.enumType;
    if (!type) return refuse(property, value, error);
    const EnumItemInfo* item = nullptr;
    switch (value.type()) {
        case ValueType::EnumItem:
            // Only the property's own type object; an item of another type is refused even when
            // its name and number match.
            if (value.get<EnumValue>().type == type) return &value;
            break;
        case ValueType::Number: item = type->byValue(saturatingTruncate<int32_t>(value.get<double>())); break;
        case ValueType::String: item = type->byName(value.get<std::string>()); break;
        default: break;
    }
    if (!item) return refuse(property, value, error);
    scratch = Value(EnumValue{type, item->value});
    return &scratch;
}

}  // namespace

bool parseLeadingNumber(const std::string& text, double& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(begin, &end);
    if (end == begin) return false;
    // ERANGE also flags subnormal results, which a double holds; only overflow and a value too
    // small for any double lie outside its range.
    if (errno == ERANGE && (std::isinf(parsed) || parsed == 0)) return false;
    out = parsed;
    return true;
}

const Value* coerceForAssignment(const PropertyInfo& property, const Value& value, Value& scratch,
                                 std::string& error) {
    const ValueType from = value.type();
    switch (property.type) {
        case ValueType::Nil:
        case ValueType::Table: return &value;
        case ValueType::Number:
            if (from == ValueType::Number) return &value;
            if (from == ValueType::String) {
                double parsed = 0;
                if (!parseLeadingNumber(value.get<std::string>(), parsed)) return refuse(property, value, error);
                scratch = Value(parsed);
                return &scratch;
            }
            return refuse(property, value, error);
        case ValueType::String:
            if (from == ValueType::String) return &value;
            if (from == ValueType::Number) {
                scratch = Value(value.asString());
                return &scratch;
            }
            return refuse(property, value, error);
        case ValueType::EnumItem: return coerceEnum(property, value, scratch, error);
        case ValueType::Instance:
            if (from == ValueType::Instance || from == ValueType::Nil) return &value;
            return refuse(property, value, error);
        case ValueType::Boolean:
        case ValueType::Vector2:
        case ValueType::Vector3:
        case ValueType::CFrame:
        case ValueType::Color3:
        case ValueType::BrickColor:
        case ValueType::UDim:
        case ValueType::UDim2:
            if (from == property.type) return &value;
            return refuse(property, value, error);
    }
    return refuse(property, value, error);
}

bool coerceToPropertyType(const PropertyInfo& property, const Value& value, Value& out, std::string& error) {
    Value scratch;
    const Value* result = coerceForAssignment(property, value, scratch, error);
    if (!result) return false;
    out = result == &scratch ? std::move(scratch) : value;
    return true;
}

}  // namespace brivel
