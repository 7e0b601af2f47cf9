#pragma once

#include "core/Instance.h"

namespace brivel {

// The service that destroys items once their lifetime has passed.
class Debris : public Instance {
public:
    Debris() : Instance("Debris") {}
};

}  // namespace brivel
