#pragma once
// Member-backed properties of the world classes: a getter that reads one data member and a
// setter that stores and announces the value only when it differs.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "classes/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/Enums.h"
#include "core/Instance.h"
#include "core/NumberConversion.h"
#include "core/ScriptError.h"
#include "core/Value.h"

namespace brivel::member {

// The part a value refers to: empty for nil and non-instance values; throws ScriptError for an
// instance that is not a part.
inline std::weak_ptr<BasePart> partFromValue(const Value& value) {
    std::shared_ptr<Instance> instance = value.asInstance();
    if (!instance) return {};
    if (auto part = std::dynamic_pointer_cast<BasePart>(instance)) return part;
    throw ScriptError("Invalid value: " + instance->className() + " is not the expected type");
}

template <class V>
bool sameValue(const V& a, const V& b) {
    if constexpr (std::is_same_v<V, std::weak_ptr<BasePart>> || std::is_same_v<V, std::weak_ptr<Instance>>) {
        return a.lock() == b.lock();
    } else {
        return a == b;
    }
}

// Reads the value as the member's type (std::bad_variant_access for another kind).
template <class V>
V fromValue(const Value& value, bool isEnum) {
    if constexpr (std::is_same_v<V, int32_t>) {
        if (isEnum) return value.get<EnumValue>().value;
        return static_cast<int32_t>(saturatingRound<int64_t>(value.get<double>()));
    } else if constexpr (std::is_same_v<V, std::weak_ptr<BasePart>>) {
        return partFromValue(value);
    } else if constexpr (std::is_same_v<V, std::weak_ptr<Instance>>) {
        return value.asInstance();
    } else {
        return value.get<V>();
    }
}

template <class V>
Value toValue(const V& member, const EnumType* enumType) {
    if constexpr (std::is_same_v<V, int32_t>) {
        if (enumType) return Value(EnumValue{enumType, member});
        return Value(static_cast<double>(member));
    } else if constexpr (std::is_same_v<V, std::weak_ptr<BasePart>> || std::is_same_v<V, std::weak_ptr<Instance>>) {
        std::shared_ptr<Instance> held = member.lock();
        return held ? Value(std::move(held)) : Value();
    } else {
        return Value(member);
    }
}

// Stores `value` into `member` and fires the change of `name` when it differs.
template <class T, class V>
void assign(T& object, V T::*member, V value, const std::string& name) {
    if (sameValue(object.*member, value)) return;
    object.*member = std::move(value);
    object.firePropertyChanged(name);
}

// Registers a readable and writable property over `member`.
template <class T, class V>
PropertyInfo& field(ClassInfo& info, const char* name, ValueType type, V T::*member,
                    const char* enumName = nullptr) {
    const EnumType* enumType = enumName ? Enums::find(enumName) : nullptr;
    const bool isEnum = enumName != nullptr;
    info.prop<T>(
        name, type, [member, enumType](const T& object) { return toValue(object.*member, enumType); },
        [member, isEnum, propertyName = std::string(name)](T& object, const Value& value) {
            assign(object, member, fromValue<V>(value, isEnum), propertyName);
        },
        enumName);
    return info.properties.back();
}

// As field, with the setter kept for engine code only.
template <class T, class V>
PropertyInfo& roField(ClassInfo& info, const char* name, ValueType type, V T::*member,
                      const char* enumName = nullptr) {
    PropertyInfo& property = field(info, name, type, member, enumName);
    property.scriptReadOnly = true;
    return property;
}

// A frame member that joints hand to the physics world: NaN and infinities are refused.
template <class T>
PropertyInfo& frameField(ClassInfo& info, const char* name, brivel::CFrame T::*member) {
    info.prop<T>(
        name, ValueType::CFrame, [member](const T& object) { return Value(object.*member); },
        [member, propertyName = std::string(name)](T& object, const Value& value) {
            const brivel::CFrame& frame = value.get<brivel::CFrame>();
            if (!isFiniteFrame(frame)) {
                throw ScriptError("Unable to assign property " + propertyName + ". Value must be finite");
            }
            assign(object, member, frame, propertyName);
        });
    return info.properties.back();
}

template <class T>
InstanceFactory factory() {
    return [] { return std::shared_ptr<Instance>(std::make_shared<T>()); };
}

}  // namespace brivel::member
