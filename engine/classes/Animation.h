#pragma once

#include <string>

#include "core/Instance.h"

namespace brivel {

// Names the animation data that an animator loads into a track.
class Animation : public Instance {
public:
    Animation() : Instance("Animation") {}

    std::string AnimationId;  // content id
};

}  // namespace brivel
