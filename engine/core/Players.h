#pragma once

#include "core/Instance.h"

namespace brivel {

// The service holding the players of the game.
class Players : public Instance {
public:
    Players() : Instance("Players") {}
};

}  // namespace brivel
