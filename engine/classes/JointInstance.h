#pragma once

#include <memory>

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

class BasePart;

// A rigid joint that holds Part1 at C1 against Part0 at C0. Abstract in the catalogue.
class JointInstance : public Instance {
public:
    // Releases Part1, then Part0.
    ~JointInstance() override;

    std::weak_ptr<BasePart> Part0;
    std::weak_ptr<BasePart> Part1;
    brivel::CFrame C0;  // in Part0's frame
    brivel::CFrame C1;  // in Part1's frame
    bool Enabled = true;

    // The frame Part1 must take for the joint to hold when Part0 is at `part0Frame`.
    virtual brivel::CFrame solvePart1(const brivel::CFrame& part0Frame) const;

protected:
    explicit JointInstance(const char* className) : Instance(className) {}
};

// A joint that holds its parts still against each other.
class Weld : public JointInstance {
public:
    Weld() : JointInstance("Weld") {}
};

// A joint whose Transform, set by animation, turns Part1 between C0 and C1.
class Motor6D : public JointInstance {
public:
    Motor6D() : JointInstance("Motor6D") {}

    brivel::CFrame Transform;

    brivel::CFrame solvePart1(const brivel::CFrame& part0Frame) const override;
};

}  // namespace brivel
