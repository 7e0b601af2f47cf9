#pragma once

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

// A coordinate frame placed in a part, relative to that part.
class Attachment : public Instance {
public:
    Attachment() : Instance("Attachment") {}

    brivel::CFrame CFrame;  // relative to the parent part
    bool Visible = false;

    // The frame in world space: the parent part's frame composed with CFrame, or CFrame itself
    // when the direct parent is not a part. Computed on every call.
    brivel::CFrame worldCFrame() const;
};

}  // namespace brivel
