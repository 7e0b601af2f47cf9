#include "physics/SurfaceMaterials.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brivel {

namespace {

struct Surface {
    float friction = 0.3f;
    float restitution = 0.1f;
};

// Materials numbered 512 + 16 * index.
constexpr std::array<Surface, 67> kSurfaces = [] {
    std::array<Surface, 67> table{};
    auto set = [&](int material, float friction, float restitution) {
        table[(material - 512) / 16] = Surface{friction, restitution};
    };
    set(512, 0.48f, 0.05f);   // Wood
    set(528, 0.48f, 0.05f);   // WoodPlanks
    set(800, 0.7f, 0.05f);    // Slate
    set(816, 0.7f, 0.05f);    // Concrete
    set(832, 0.7f, 0.05f);    // Granite
    set(848, 0.7f, 0.05f);    // Brick
    set(1040, 0.4f, 0.05f);   // CorrodedMetal
    set(1056, 0.4f, 0.05f);   // DiamondPlate
    set(1088, 0.4f, 0.05f);   // Metal
    set(1280, 0.4f, 0.03f);   // Grass
    set(1296, 0.5f, 0.02f);   // Sand
    set(1312, 0.35f, 0.02f);  // Fabric
    set(1536, 0.02f, 0.05f);  // Ice
    set(1568, 0.25f, 0.2f);   // Glass
    return table;
}();

}  // namespace

void materialFriction(int32_t material, float& friction, float& restitution) {
    Surface surface;
    int64_t offset = int64_t{material} - 512;
    if (offset >= 0 && offset % 16 == 0 && offset / 16 < static_cast<int64_t>(kSurfaces.size())) {
        surface = kSurfaces[static_cast<size_t>(offset / 16)];
    }
    friction = surface.friction;
    restitution = surface.restitution;
}

float combinedFriction(float a, float b) { return std::sqrt(std::max(a * b, 0.0f)); }

float combinedRestitution(float a, float b) { return std::max(a, b); }

}  // namespace brivel
