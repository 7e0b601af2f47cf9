#include "core/BasePart.h"
#include "classes/JointInstance.h"
#include "classes/WeldConstraint.h"

namespace brivel {

JointInstance::~JointInstance() {
    Part1.reset();
    Part0.reset();
}

CFrame JointInstance::solvePart1(const CFrame& part0Frame) const { return part0Frame * C0 * C1.inverse(); }

CFrame Motor6D::solvePart1(const CFrame& part0Frame) const { return part0Frame * C0 * Transform * C1.inverse(); }

WeldConstraint::~WeldConstraint() {
    Part1.reset();
    Part0.reset();
}

void WeldConstraint::captureOffset() {
    std::shared_ptr<BasePart> part0 = Part0.lock();
    std::shared_ptr<BasePart> part1 = Part1.lock();
    if (!part0 || !part1) {
        offsetValid = false;
        return;
    }
    offset = part0->CFrame.inverse() * part1->CFrame;
    offsetValid = true;
}

void WeldConstraint::copyCloneState(Instance& copy) const {
    Instance::copyCloneState(copy);
    if (auto* weld = dynamic_cast<WeldConstraint*>(&copy)) {
        weld->offset = offset;
        weld->offsetValid = offsetValid;
    }
}

}  // namespace brivel
