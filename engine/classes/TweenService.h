#pragma once

#include <memory>
#include <vector>

#include "core/Instance.h"

namespace brivel {

class Tween;

// The service that makes and steps tweens.
class TweenService : public Instance {
public:
    TweenService() : Instance("TweenService") {}

    std::vector<std::shared_ptr<Tween>> tweens;  // the tweens it steps
};

}  // namespace brivel
