#pragma once

#include "core/Instance.h"

namespace brivel {

// A plain container with no properties of its own.
class Folder : public Instance {
public:
    Folder() : Instance("Folder") {}
};

}  // namespace brivel
