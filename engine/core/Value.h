#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/MathTypes.h"

namespace brivel {

class Instance;
struct EnumType;
struct ValueTable;

// The kind of a Value; the numbers are the alternative's index and part of the wire format.
enum class ValueType : uint8_t {
    Nil = 0,
    Boolean = 1,
    Number = 2,
    String = 3,
    Vector2 = 4,
    Vector3 = 5,
    CFrame = 6,
    Color3 = 7,
    EnumItem = 8,
    Instance = 9,
    Table = 10,
    BrickColor = 11,
    UDim = 12,
    UDim2 = 13,
};

// The script-visible name of a kind ("nil", "boolean", "Vector3", ...); "?" outside 0..13.
const char* valueTypeName(ValueType type);

// An enum item as a value. Neither field is checked against the catalogue.
struct EnumValue {
    const EnumType* type = nullptr;
    int32_t value = 0;

    // The name of `type`'s item with `value`; the decimal value when there is no such item;
    // "?" without a type.
    std::string itemName() const;
    bool operator==(const EnumValue&) const = default;
};

// A brick colour as its palette number; the number need not be in the palette.
struct BrickColorValue {
    int32_t number = 0;
    bool operator==(const BrickColorValue&) const = default;
};

// The engine's dynamic value: nil or one of thirteen kinds. Copies share instances and tables;
// everything else is copied. A CFrame is held in an immutable shared box so that a Value stays
// 40 bytes.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(double d) : v_(d) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    Value(I i) : v_(static_cast<double>(i)) {}
    Value(float f) : v_(static_cast<double>(f)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(const Vec2& v) : v_(v) {}
    Value(const Vec3& v) : v_(v) {}
    Value(const CFrame& c) : v_(std::make_shared<const CFrame>(c)) {}
    Value(const Color3& c) : v_(c) {}
    Value(const EnumValue& e) : v_(e) {}
    Value(std::shared_ptr<Instance> instance) : v_(std::move(instance)) {}
    template <class T>
        requires(!std::is_same_v<T, Instance> && std::is_convertible_v<T*, Instance*>)
    Value(std::shared_ptr<T> instance) : v_(std::shared_ptr<Instance>(std::move(instance))) {}
    Value(std::shared_ptr<ValueTable> table) : v_(std::move(table)) {}
    Value(const BrickColorValue& b) : v_(b) {}
    Value(const UDim& u) : v_(u) {}
    Value(const UDim2& u) : v_(u) {}
    // No other pointer becomes a boolean by accident.
    template <class T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char>)
    Value(T*) = delete;

    ValueType type() const { return static_cast<ValueType>(v_.index()); }
    bool isNil() const { return v_.index() == 0; }

    // False for nil, false and an empty Instance; true for everything else (0 and "" included).
    bool asBool() const;
    // A boolean as 1 or 0, a number itself, an enum item its value; `fallback` otherwise.
    double asNumber(double fallback = 0) const;
    // The same text as debugString.
    std::string asString() const { return debugString(); }
    // Readable text; numbers as "%.14g", several numbers separated by ", ".
    std::string debugString() const;
    // The Vector3 held, or (0, 0, 0).
    Vec3 asVec3() const;
    // The instance held, or null for every other kind.
    std::shared_ptr<Instance> asInstance() const;

    // The alternative of type T; throws std::bad_variant_access when another kind is held.
    // Instances and tables are read as std::shared_ptr<Instance> and std::shared_ptr<ValueTable>.
    template <class T>
    const T& get() const {
        if constexpr (std::is_same_v<T, CFrame>) {
            return unbox(std::get<CFrameBox>(v_));
        } else {
            return std::get<T>(v_);
        }
    }

    // Same kind and equal: IEEE for numbers (NaN unequal to itself), identity for instances and
    // tables, exact components for math values.
    bool operator==(const Value& other) const;

private:
    using CFrameBox = std::shared_ptr<const CFrame>;
    // A moved-from CFrame Value holds an empty box; it reads as the identity frame.
    static constexpr CFrame kEmptyBox{};
    static const CFrame& unbox(const CFrameBox& box) { return box ? *box : kEmptyBox; }
    std::variant<std::monostate, bool, double, std::string, Vec2, Vec3, CFrameBox, Color3, EnumValue,
                 std::shared_ptr<Instance>, std::shared_ptr<ValueTable>, BrickColorValue, UDim, UDim2>
        v_;
};

// A script table captured as a value: key/value pairs in insertion order, shared by reference.
struct ValueTable {
    std::vector<std::pair<Value, Value>> entries;
};

// Most nested tables deepCopy accepts below the outermost one (which is at depth 0).
constexpr int kMaxCopyDepth = 64;
// Most entries one deepCopy may create, over all its tables.
constexpr size_t kMaxCopyEntries = 1000000;
// The text of the error for a copy over that.
inline constexpr const char* kTooLargeToCopy = "Tables too large to copy";

// An independent copy: tables (as keys too) are copied recursively, a table reachable twice
// becomes two copies; instances are shared, never cloned. Throws ScriptError "Tables nested
// too deeply to copy" for a table at depth 65 or more, and "Tables too large to copy" when the
// copy would hold more than kMaxCopyEntries entries.
Value deepCopy(const Value& value, int depth = 0);

}  // namespace brivel
