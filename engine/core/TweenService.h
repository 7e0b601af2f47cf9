#pragma once

#include "core/Instance.h"

namespace brivel {

// The service that makes and steps tweens.
class TweenService : public Instance {
public:
    TweenService() : Instance("TweenService") {}
};

}  // namespace brivel
