#pragma once

#include "core/Instance.h"

namespace brivel {

// The service with the settings that new characters start with.
class StarterPlayer : public Instance {
public:
    StarterPlayer() : Instance("StarterPlayer") {}

    double CharacterWalkSpeed = 16;
    double CharacterJumpPower = 50;
};

}  // namespace brivel
