#pragma once

#include "core/Instance.h"

namespace brivel {

// The service announcing the steps of the game loop.
class RunService : public Instance {
public:
    RunService() : Instance("RunService") {}
};

}  // namespace brivel
