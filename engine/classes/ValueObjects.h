#pragma once

#include <string>

#include "core/Instance.h"
#include "core/MathTypes.h"
#include "core/Value.h"

namespace brivel {

// An instance that holds one value. Its Changed event carries the new value, and fires only
// for changes of Value. Abstract in the catalogue.
class ValueBase : public Instance {
public:
    brivel::Value value;

    // Stores `v` and announces "Value" when it differs from the held value (Value equality, so
    // NaN is stored and announced every time).
    void setValue(const brivel::Value& v);
    // Fires Changed with the held value for "Value"; nothing for any other property.
    void fireChangedSignal(const std::string& name) override;

protected:
    explicit ValueBase(const char* className) : Instance(className) {}
    ValueBase(const char* className, brivel::Value initial) : Instance(className), value(std::move(initial)) {}
};

class StringValue : public ValueBase {
public:
    StringValue() : ValueBase("StringValue", std::string()) {}
};

class NumberValue : public ValueBase {
public:
    NumberValue() : ValueBase("NumberValue", 0.0) {}
};

// Its Value property truncates numbers toward zero.
class IntValue : public ValueBase {
public:
    IntValue() : ValueBase("IntValue", 0.0) {}
};

class BoolValue : public ValueBase {
public:
    BoolValue() : ValueBase("BoolValue", false) {}
};

// Holds its instance by shared reference, keeping it alive.
class ObjectValue : public ValueBase {
public:
    ObjectValue() : ValueBase("ObjectValue") {}
};

class Vector3Value : public ValueBase {
public:
    Vector3Value() : ValueBase("Vector3Value", Vec3{}) {}
};

class CFrameValue : public ValueBase {
public:
    CFrameValue() : ValueBase("CFrameValue", CFrame{}) {}
};

class Color3Value : public ValueBase {
public:
    Color3Value() : ValueBase("Color3Value", Color3{}) {}
};

}  // namespace brivel
