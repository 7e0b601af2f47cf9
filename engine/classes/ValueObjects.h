#pragma once

#include <memory>
#include <string>

#include "core/Instance.h"
#include "core/MathTypes.h"
#include "core/Value.h"

namespace brivel {

// An instance that holds one value. Its Changed event carries the new value, and fires only
// for changes of Value. Abstract in the catalogue.
class ValueBase : public Instance {
public:
    // The held value; nil while an ObjectValue holds its instance weakly (read current()).
    brivel::Value value;

    // What Value reads.
    brivel::Value current() const;
    // Stores `v` and announces "Value" when it differs from the held value (Value equality, so
    // NaN is stored and announced every time).
    void setValue(const brivel::Value& v);
    // Fires Changed with the held value for "Value"; nothing for any other property.
    void fireChangedSignal(const std::string& name) override;

protected:
    explicit ValueBase(const char* className) : Instance(className) {}
    ValueBase(const char* className, brivel::Value initial) : Instance(className), value(std::move(initial)) {}

    // Decides how an instance reference is held; ObjectValue only.
    virtual void settle() {}

    std::weak_ptr<Instance> weakReference_;
    bool holdsWeakly_ = false;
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

// Holds its instance by shared reference, keeping it alive, except where that would make it keep
// itself alive: a reference to itself or to one of its ancestors (which own it), and every
// reference once it is destroyed or released, is held weakly. Such an instance is kept alive by
// whoever else holds it, and reads as nil once nobody does.
class ObjectValue : public ValueBase {
public:
    ObjectValue();
    // Holds the reference weakly from now on, and so does every later one: for an owner that lets
    // go of this instance outside any tree, so that it cannot keep itself alive through others.
    void release();

protected:
    void settle() override;
    void onAncestryChanged() override { settle(); }

private:
    bool released_ = false;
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
