#include "classes/Debris.h"

#include <exception>

namespace brivel {

void Debris::addItem(const std::shared_ptr<Instance>& instance, double lifetime, double now) {
    if (!instance) return;
    items.emplace_back(instance, lifetime > 0 ? now + lifetime : now);
}

void Debris::step(double now) {
    std::vector<std::shared_ptr<Instance>> due;
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // expired() reads the count without the atomic update that lock() makes.
        if (items[i].first.expired()) continue;
        if (now >= items[i].second) {
            if (std::shared_ptr<Instance> instance = items[i].first.lock()) due.push_back(std::move(instance));
            continue;
        }
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.resize(kept);

    std::exception_ptr first;
    for (const std::shared_ptr<Instance>& instance : due) {
        try {
            instance->destroy();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace brivel
