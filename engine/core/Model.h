#pragma once

#include <memory>

#include "core/Instance.h"

namespace brivel {

class BasePart;

// A group of parts moved and measured as one.
class Model : public Instance {
public:
    Model() : Instance("Model") {}

    std::weak_ptr<BasePart> PrimaryPart;

protected:
    // For classes derived from Model (the workspace).
    explicit Model(const char* className) : Instance(className) {}
};

}  // namespace brivel
