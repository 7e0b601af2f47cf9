#pragma once

#include "core/Instance.h"

namespace brivel {

// A player's own copy of the game's screen GUIs.
class PlayerGui : public Instance {
public:
    PlayerGui() : Instance("PlayerGui") {}
};

}  // namespace brivel
