// Place file values: which JSON forms each property type accepts and what they become.
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>

#include "core/BrickColor.h"
#include "core/ClassRegistry.h"
#include "core/Enums.h"
#include "platform/JsonNumbers.h"
#include "platform/PlaceConversion.h"
#include "platform/PlaceLoader.h"

namespace brivel::place {
namespace {

using Json = nlohmann::json;

[[noreturn]] void fail(const std::string& context, const char* rule) { throw LoadError(context + rule); }

bool isArrayOf(const Json& value, std::size_t size) { return value.is_array() && value.size() == size; }

// The integer held, saturated to int; only JSON integer literals qualify.
bool integer(const Json& value, int& out) {
    if (!value.is_number_integer()) return false;
    out = jsonInteger<int>(value);
    return true;
}

constexpr const char* kCFrameRule = ": expected a CFrame ([x,y,z], 12 numbers, or {position, rotation|lookAt})";
constexpr const char* kColorRule = ": expected a colour (\"#rrggbb\", [r,g,b] in 0..1, or {\"rgb\": [0-255 x3]})";
constexpr const char* kUDim2Rule =
    ": expected a UDim2 [xScale, xOffset, yScale, yOffset] or {\"scale\": [x, y], \"offset\": [x, y]}";

CFrame toCFrame(const Json& value, const std::string& context) {
    if (value.is_object()) {
        Vec3 position;
        if (const auto it = value.find("position"); it != value.end()) position = vec3(*it, context);
        if (const auto it = value.find("lookAt"); it != value.end())
            return CFrame::lookAt(position, vec3(*it, context), Vec3{0, 1, 0});
        CFrame frame;
        if (const auto it = value.find("rotation"); it != value.end()) {
            const Vec3 degrees = vec3(*it, context);
            constexpr double kRadians = std::numbers::pi / 180;
            frame = CFrame::fromEulerYXZ(degrees.x * kRadians, degrees.y * kRadians, degrees.z * kRadians);
        }
        frame.position = position;
        return frame;
    }
    if (isArrayOf(value, 12)) {
        CFrame frame;
        frame.position = {number(value[0]), number(value[1]), number(value[2])};
        for (int i = 0; i < 9; ++i) frame.rotation.m[i] = number(value[3 + i]);
        frame.rotation.orthonormalize();
        return frame;
    }
    if (isArrayOf(value, 3)) return CFrame::fromPosition({number(value[0]), number(value[1]), number(value[2])});
    fail(context, kCFrameRule);
}

Color3 toColor(const Json& value, const std::string& context) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        Color3 color;
        if (Color3::fromHex(text, color)) return color;
        if (const BrickColorInfo* entry = BrickColors::byName(text)) return entry->color;
        fail(context, kColorRule);
    }
    if (value.is_object()) {
        const auto rgb = value.find("rgb");
        if (rgb == value.end() || !isArrayOf(*rgb, 3)) fail(context, kColorRule);
        return {std::trunc(number((*rgb)[0])) / 255, std::trunc(number((*rgb)[1])) / 255,
                std::trunc(number((*rgb)[2])) / 255};
    }
    if (isArrayOf(value, 3)) return {number(value[0]), number(value[1]), number(value[2])};
    fail(context, kColorRule);
}

EnumValue toEnum(const PropertyInfo& property, const Json& value, const std::string& context) {
    const EnumType* type = property.enumType;
    const EnumItemInfo* item = nullptr;
    int given = 0;
    if (type && value.is_string()) item = type->byName(value.get_ref<const std::string&>());
    else if (type && integer(value, given)) item = type->byValue(given);
    if (!item) throw LoadError(context + ": not a valid Enum." + (type ? type->name : std::string("?")) + " item");
    return EnumValue{type, item->value};
}

BrickColorValue toBrickColor(const Json& value, const std::string& context) {
    const BrickColorInfo* entry = nullptr;
    int given = 0;
    if (value.is_string()) entry = BrickColors::byName(value.get_ref<const std::string&>());
    else if (integer(value, given)) entry = BrickColors::byNumber(given);
    if (!entry) fail(context, ": unknown BrickColor");
    return BrickColorValue{entry->number};
}

UDim2 toUDim2(const Json& value, const std::string& context) {
    if (isArrayOf(value, 4)) return {{number(value[0]), number(value[1])}, {number(value[2]), number(value[3])}};
    if (!value.is_object()) fail(context, kUDim2Rule);
    UDim2 result;
    if (const auto it = value.find("scale"); it != value.end() && isArrayOf(*it, 2)) {
        result.x.scale = number((*it)[0]);
        result.y.scale = number((*it)[1]);
    }
    if (const auto it = value.find("offset"); it != value.end() && isArrayOf(*it, 2)) {
        result.x.offset = number((*it)[0]);
        result.y.offset = number((*it)[1]);
    }
    return result;
}

}  // namespace

double number(const Json& value) {
    if (!value.is_number())
        throw Json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
    return value.get<double>();
}

Vec3 vec3(const Json& value, const std::string& context) {
    if (!isArrayOf(value, 3)) fail(context, ": expected [x, y, z]");
    return {number(value[0]), number(value[1]), number(value[2])};
}

Value convert(const PropertyInfo& property, const Json& value, const std::string& context) {
    switch (property.type) {
    case ValueType::Boolean:
        if (!value.is_boolean()) fail(context, ": expected a boolean");
        return Value(value.get<bool>());
    case ValueType::Number:
        if (!value.is_number()) fail(context, ": expected a number");
        return Value(value.get<double>());
    case ValueType::String:
        if (!value.is_string()) fail(context, ": expected a string");
        return Value(value.get<std::string>());
    case ValueType::Vector2:
        if (!isArrayOf(value, 2)) fail(context, ": expected [x, y]");
        return Value(Vec2{number(value[0]), number(value[1])});
    case ValueType::Vector3:
        return Value(vec3(value, context));
    case ValueType::CFrame:
        return Value(toCFrame(value, context));
    case ValueType::Color3:
        return Value(toColor(value, context));
    case ValueType::EnumItem:
        return Value(toEnum(property, value, context));
    case ValueType::BrickColor:
        return Value(toBrickColor(value, context));
    case ValueType::UDim:
        if (!isArrayOf(value, 2)) fail(context, ": expected a UDim [scale, offset]");
        return Value(UDim{number(value[0]), number(value[1])});
    case ValueType::UDim2:
        return Value(toUDim2(value, context));
    case ValueType::Nil:
    case ValueType::Instance:
    case ValueType::Table:
        break;
    }
    fail(context, ": property type cannot be loaded from JSON");
}

}  // namespace brivel::place

namespace brivel {

bool PlaceLoader::convertValue(const PropertyInfo& property, const std::string& json, Value& result,
                               std::string& error) {
    try {
        const nlohmann::json parsed = nlohmann::json::parse(json);
        result = place::convert(property, parsed, property.name);
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

}  // namespace brivel
