#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/Instance.h"

namespace brivel {

// The service that destroys items once their lifetime has passed on the game clock.
class Debris : public Instance {
public:
    Debris() : Instance("Debris") {}

    // Weak reference to the item and its expiry time, in the order of addition.
    std::vector<std::pair<std::weak_ptr<Instance>, double>> items;

    // Schedules `instance` for destruction at `now` + `lifetime`, or at `now` when the lifetime
    // is not above 0 (NaN included). Nothing for null.
    void addItem(const std::shared_ptr<Instance>& instance, double lifetime, double now);
    // Drops the items whose instance is gone and destroys those due at `now`, in order. The
    // list is settled before any Destroying handler runs, so handlers may add items. When a
    // handler throws, the other due items are still destroyed; the first exception is then
    // passed on.
    void step(double now);
};

}  // namespace brivel
