#pragma once

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

// A light shining equally in all directions from its parent part.
class PointLight : public Instance {
public:
    PointLight() : Instance("PointLight") {}

    double Brightness = 1;
    brivel::Color3 Color{1, 1, 1};
    double Range = 8;  // studs
    bool Enabled = true;
    bool Shadows = false;
};

}  // namespace brivel
