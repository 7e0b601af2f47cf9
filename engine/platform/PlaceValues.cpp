// Place file values: which JSON forms each property type accepts and what they become.
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>

#include "core/BrickColor.h"
#include "core/ClassRegistry.h"
#include "core/Enums.h"
#include "platform/PlaceConversion.h"
#include "platform/PlaceLoader.h"

namespace brivel::place {
namespace {

[[noreturn]] void fail(const Context& context, const char* rule) { throw LoadError(context.text() + rule); }

template <class Ref>
bool isArrayOf(Ref value, std::size_t size) {
    return value.isArray() && value.size() == size;
}

// The integer held, saturated to int; only JSON integer literals qualify.
template <class Ref>
bool integer(Ref value, int& out) {
    if (!value.isInteger()) return false;
    out = value.template integer<int>();
    return true;
}

constexpr const char* kCFrameRule = ": expected a CFrame ([x,y,z], 12 numbers, or {position, rotation|lookAt})";
constexpr const char* kColorRule = ": expected a colour (\"#rrggbb\", [r,g,b] in 0..1, or {\"rgb\": [0-255 x3]})";
constexpr const char* kUDim2Rule =
    ": expected a UDim2 [xScale, xOffset, yScale, yOffset] or {\"scale\": [x, y], \"offset\": [x, y]}";

// The number held; the library's type error "type must be number, but is ..." for anything
// else, booleans included.
template <class Ref>
double number(Ref value) {
    if (!value.isNumber()) throwTypeError("number", value.typeName());
    return value.number();
}

// [x, y, z] of three numbers; otherwise LoadError context + ": expected [x, y, z]".
template <class Ref>
Vec3 vec3(Ref value, const Context& context) {
    if (!isArrayOf(value, 3)) fail(context, ": expected [x, y, z]");
    return {number(value[0]), number(value[1]), number(value[2])};
}

template <class Ref>
CFrame toCFrame(Ref value, const Context& context) {
    if (value.isObject()) {
        Vec3 position;
        if (const Ref it = value.member("position")) position = vec3(it, context);
        if (const Ref it = value.member("lookAt")) return CFrame::lookAt(position, vec3(it, context), Vec3{0, 1, 0});
        CFrame frame;
        if (const Ref it = value.member("rotation")) {
            const Vec3 degrees = vec3(it, context);
            constexpr double kRadians = std::numbers::pi / 180;
            frame = CFrame::fromEulerYXZ(degrees.x * kRadians, degrees.y * kRadians, degrees.z * kRadians);
        }
        frame.position = position;
        return frame;
    }
    if (isArrayOf(value, 12)) {
        CFrame frame;
        frame.position = {number(value[0]), number(value[1]), number(value[2])};
        for (int i = 0; i < 9; ++i) frame.rotation.m[i] = number(value[3 + static_cast<std::size_t>(i)]);
        frame.rotation.orthonormalize();
        return frame;
    }
    if (isArrayOf(value, 3)) return CFrame::fromPosition({number(value[0]), number(value[1]), number(value[2])});
    fail(context, kCFrameRule);
}

template <class Ref>
Color3 toColor(Ref value, const Context& context) {
    if (value.isString()) {
        const std::string_view text = value.text();
        Color3 color;
        if (Color3::fromHex(text, color)) return color;
        if (const BrickColorInfo* entry = BrickColors::byName(text)) return entry->color;
        fail(context, kColorRule);
    }
    if (value.isObject()) {
        const Ref rgb = value.member("rgb");
        if (!rgb || !isArrayOf(rgb, 3)) fail(context, kColorRule);
        return {std::trunc(number(rgb[0])) / 255, std::trunc(number(rgb[1])) / 255, std::trunc(number(rgb[2])) / 255};
    }
    if (isArrayOf(value, 3)) return {number(value[0]), number(value[1]), number(value[2])};
    fail(context, kColorRule);
}

template <class Ref>
EnumValue toEnum(const PropertyInfo& property, Ref value, const Context& context) {
    const EnumType* type = property.enumType;
    const EnumItemInfo* item = nullptr;
    int given = 0;
    if (type && value.isString()) item = type->byName(value.text());
    else if (type && integer(value, given)) item = type->byValue(given);
    if (!item) throw LoadError(context.text() + ": not a valid Enum." + (type ? type->name : std::string("?")) + " item");
    return EnumValue{type, item->value};
}

template <class Ref>
BrickColorValue toBrickColor(Ref value, const Context& context) {
    const BrickColorInfo* entry = nullptr;
    int given = 0;
    if (value.isString()) entry = BrickColors::byName(value.text());
    else if (integer(value, given)) entry = BrickColors::byNumber(given);
    if (!entry) fail(context, ": unknown BrickColor");
    return BrickColorValue{entry->number};
}

template <class Ref>
UDim2 toUDim2(Ref value, const Context& context) {
    if (isArrayOf(value, 4)) return {{number(value[0]), number(value[1])}, {number(value[2]), number(value[3])}};
    if (!value.isObject()) fail(context, kUDim2Rule);
    UDim2 result;
    if (const Ref it = value.member("scale"); it && isArrayOf(it, 2)) {
        result.x.scale = number(it[0]);
        result.y.scale = number(it[1]);
    }
    if (const Ref it = value.member("offset"); it && isArrayOf(it, 2)) {
        result.x.offset = number(it[0]);
        result.y.offset = number(it[1]);
    }
    return result;
}

}  // namespace

template <class Ref>
Value convert(const PropertyInfo& property, Ref value, const Context& context) {
    switch (property.type) {
    case ValueType::Boolean:
        if (!value.isBoolean()) fail(context, ": expected a boolean");
        return Value(value.boolean());
    case ValueType::Number:
        if (!value.isNumber()) fail(context, ": expected a number");
        return Value(value.number());
    case ValueType::String:
        if (!value.isString()) fail(context, ": expected a string");
        return Value(std::string(value.text()));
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

template Value convert<JsonRef>(const PropertyInfo&, JsonRef, const Context&);
template Value convert<NodeRef>(const PropertyInfo&, NodeRef, const Context&);

}  // namespace brivel::place

namespace brivel {

bool PlaceLoader::convertValue(const PropertyInfo& property, const std::string& json, Value& result,
                               std::string& error) {
    try {
        const nlohmann::json parsed = nlohmann::json::parse(json);
        result = place::convert(property, place::JsonRef(parsed), place::Context{nullptr, property.name});
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

}  // namespace brivel
