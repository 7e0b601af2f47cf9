#pragma once

#include "core/Instance.h"

namespace brivel {

// While a character holds one, its humanoid takes no damage.
class ForceField : public Instance {
public:
    ForceField() : Instance("ForceField") {}

    bool Visible = true;
};

}  // namespace brivel
