#pragma once

#include "core/Instance.h"

namespace brivel {

// The service through which keyboard and mouse input reaches scripts.
class UserInputService : public Instance {
public:
    UserInputService() : Instance("UserInputService") {}
};

}  // namespace brivel
