#pragma once
// Templates with which the class registration gives a class its properties, events and
// factory. Only the registration's own files include this header.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "core/ClassRegistry.h"
#include "core/Enums.h"
#include "core/Instance.h"
#include "core/NumberConversion.h"
#include "core/ScriptError.h"

namespace brivel {

// A factory making a new shared T on each call; T's constructor sets its defaults.
template <class T>
InstanceFactory factory() {
    return [] { return std::shared_ptr<Instance>(std::make_shared<T>()); };
}

template <class R>
R fromValue(const Value& value);

namespace registration {

template <class V>
struct IsWeakRef : std::false_type {};
template <class T>
struct IsWeakRef<std::weak_ptr<T>> : std::true_type {
    using Target = T;
};

}  // namespace registration

// A weak reference to an instance of class T (or derived from it): empty for nil and for every
// value that holds no instance. Throws ScriptError "Invalid value: <class> is not the expected
// type" for an instance of another class.
template <class R>
    requires registration::IsWeakRef<R>::value
R fromValue(const Value& value) {
    using T = typename registration::IsWeakRef<R>::Target;
    std::shared_ptr<Instance> instance = value.asInstance();
    if (!instance) return {};
    if constexpr (std::is_same_v<T, Instance>) {
        return instance;
    } else {
        std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(instance);
        if (!typed) throw ScriptError("Invalid value: " + instance->className() + " is not the expected type");
        return typed;
    }
}

namespace registration {

// How a member of type V reads into a Value and takes one back (the member-backed rule).
template <class V>
struct FieldCodec;

template <>
struct FieldCodec<bool> {
    static Value read(bool v) { return Value(v); }
    static bool take(const Value& v) { return v.get<bool>(); }
};

template <>
struct FieldCodec<double> {
    static Value read(double v) { return Value(v); }
    static double take(const Value& v) { return v.get<double>(); }
};

// Integers round halves away from zero and saturate at the member's range; NaN gives 0.
template <class V>
    requires(std::is_integral_v<V> && !std::is_same_v<V, bool>)
struct FieldCodec<V> {
    static Value read(V v) { return Value(static_cast<double>(v)); }
    static V take(const Value& v) { return saturatingRound<V>(v.get<double>()); }
};

// Members held by value and compared with their own ==: IEEE for every number component,
// CFrame::operator== for frames, bytes for strings.
template <class V>
    requires(std::is_same_v<V, std::string> || std::is_same_v<V, Vec2> || std::is_same_v<V, Vec3> ||
             std::is_same_v<V, CFrame> || std::is_same_v<V, Color3> || std::is_same_v<V, UDim> ||
             std::is_same_v<V, UDim2>)
struct FieldCodec<V> {
    static Value read(const V& v) { return Value(v); }
    static const V& take(const Value& v) { return v.get<V>(); }
};

// References: compared by the instance they reach; one whose instance is gone counts as empty.
template <class T>
struct FieldCodec<std::weak_ptr<T>> {
    static Value read(const std::weak_ptr<T>& v) {
        std::shared_ptr<T> target = v.lock();
        return target ? Value(std::shared_ptr<Instance>(std::move(target))) : Value();
    }
    static std::weak_ptr<T> take(const Value& v) { return fromValue<std::weak_ptr<T>>(v); }
};

template <class V>
bool sameValue(const V& current, const V& incoming) {
    return current == incoming;
}

template <class T>
bool sameValue(const std::weak_ptr<T>& current, const std::weak_ptr<T>& incoming) {
    return current.lock() == incoming.lock();
}

// An enum member (a 32-bit integer registered with an enum name, or a C++ enum type): reads as
// an item of the enum type, stores the item's number; the incoming item's type is not checked.
template <class T, class Owner, class V>
ClassInfo& enumMemberProperty(ClassInfo& info, const char* name, ValueType type, V Owner::*member,
                              const char* enumName) {
    const EnumType* enumType = enumName ? Enums::find(enumName) : nullptr;
    return info.prop<T>(
        name, type,
        [member, enumType](const T& object) {
            return Value(EnumValue{enumType, static_cast<int32_t>(static_cast<const Owner&>(object).*member)});
        },
        [member, propertyName = std::string(name)](T& object, const Value& value) {
            const V incoming = static_cast<V>(value.get<EnumValue>().value);
            V& stored = static_cast<Owner&>(object).*member;
            if (stored == incoming) return;
            stored = incoming;
            object.firePropertyChanged(propertyName);
        },
        enumName);
}

// Registers a member-backed property of `Owner` (T itself or a base of T holding a shared block
// of properties) on the class of T.
template <class T, class Owner, class V>
ClassInfo& memberProperty(ClassInfo& info, const char* name, ValueType type, V Owner::*member,
                          const char* enumName) {
    static_assert(std::is_base_of_v<Owner, T>);
    if constexpr (std::is_enum_v<V>) {
        return enumMemberProperty<T, Owner>(info, name, type, member, enumName);
    } else {
        if constexpr (std::is_same_v<V, int32_t>) {
            if (enumName) return enumMemberProperty<T, Owner>(info, name, type, member, enumName);
        }
        return info.prop<T>(
            name, type,
            [member](const T& object) { return FieldCodec<V>::read(static_cast<const Owner&>(object).*member); },
            [member, propertyName = std::string(name)](T& object, const Value& value) {
                decltype(auto) incoming = FieldCodec<V>::take(value);
                V& stored = static_cast<Owner&>(object).*member;
                if (sameValue(stored, static_cast<const V&>(incoming))) return;
                stored = incoming;
                object.firePropertyChanged(propertyName);
            },
            enumName);
    }
}

}  // namespace registration

// A readable and writable property over the data member `member` of T. The setter stores and
// fires the change only when the value differs.
template <class T, class V>
ClassInfo& field(ClassInfo& info, const char* name, ValueType type, V T::*member, const char* enumName = nullptr) {
    return registration::memberProperty<T, T>(info, name, type, member, enumName);
}

// As field, and the setter first hands the incoming value and the property's name to `check`,
// which throws ScriptError to refuse it (requireFiniteFrame and its kin).
template <class T, class V, class Check>
ClassInfo& checkedField(ClassInfo& info, const char* name, ValueType type, V T::*member, Check check) {
    return info.prop<T>(
        name, type, [member](const T& object) { return registration::FieldCodec<V>::read(object.*member); },
        [member, check, propertyName = std::string(name)](T& object, const Value& value) {
            decltype(auto) incoming = registration::FieldCodec<V>::take(value);
            check(incoming, propertyName.c_str());
            V& stored = object.*member;
            if (registration::sameValue(stored, static_cast<const V&>(incoming))) return;
            stored = incoming;
            object.firePropertyChanged(propertyName);
        });
}

// As field, and scripts may not assign it.
template <class T, class V>
ClassInfo& roField(ClassInfo& info, const char* name, ValueType type, V T::*member,
                   const char* enumName = nullptr) {
    field<T>(info, name, type, member, enumName);
    info.properties.back().scriptReadOnly = true;
    return info;
}

// As field, for a member of Owner, a base of T that holds properties shared by several classes.
template <class T, class Owner, class V>
ClassInfo& gfield(ClassInfo& info, const char* name, ValueType type, V Owner::*member,
                  const char* enumName = nullptr) {
    return registration::memberProperty<T, Owner>(info, name, type, member, enumName);
}

// As gfield, and scripts may not assign it.
template <class T, class Owner, class V>
ClassInfo& groField(ClassInfo& info, const char* name, ValueType type, V Owner::*member,
                    const char* enumName = nullptr) {
    gfield<T, Owner>(info, name, type, member, enumName);
    info.properties.back().scriptReadOnly = true;
    return info;
}

}  // namespace brivel
