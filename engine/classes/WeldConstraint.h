#pragma once

#include <memory>

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

class BasePart;

// Holds Part1 where it was, relative to Part0, when the offset was last captured.
class WeldConstraint : public Instance {
public:
    WeldConstraint() : Instance("WeldConstraint") {}
    // Releases Part1, then Part0.
    ~WeldConstraint() override;

    std::weak_ptr<BasePart> Part0;
    std::weak_ptr<BasePart> Part1;
    bool Enabled = true;
    brivel::CFrame offset;     // Part1's frame in Part0's frame, as last captured
    bool offsetValid = false;  // an offset has been captured from two live parts

    // Captures Part1's frame relative to Part0's when both parts are alive; otherwise clears
    // offsetValid and keeps the old offset.
    void captureOffset();

protected:
    // A copy keeps the offset exactly as captured here, not one captured again at copy time.
    void copyCloneState(Instance& copy) const override;
};

}  // namespace brivel
