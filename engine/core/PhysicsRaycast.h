#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/MathTypes.h"

namespace brivel {

class Instance;

// The filter of one raycast. A default query excludes nothing and ignores CanCollide.
struct RaycastQuery {
    std::vector<std::shared_ptr<Instance>> instances;  // each with its descendants; nulls ignored
    int32_t filterType = 0;                            // RaycastFilterType: Exclude 0, Include 1
    bool respectCanCollide = false;
};

// A raycast that hit a part.
struct RaycastHit {
    std::shared_ptr<Instance> instance;
    Vec3 position;
    Vec3 normal;  // unit surface normal at the hit
    double distance = 0;
    int32_t material = 0;  // Material item value of the part hit
};

// The ray casting that the physics world attached to a data model offers to the object model.
class PhysicsRaycast {
public:
    virtual ~PhysicsRaycast() = default;
    // Casts from `origin` along `direction` (its length is the reach); empty when nothing is hit.
    virtual std::optional<RaycastHit> raycast(const Vec3& origin, const Vec3& direction,
                                              const RaycastQuery& query) = 0;
};

}  // namespace brivel
