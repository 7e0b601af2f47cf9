#include "physics/CollisionLayers.h"

namespace brivel {

namespace {

// Rows and columns in ObjectLayer order.
constexpr bool kCollides[kObjectLayerCount][kObjectLayerCount] = {
    {false, true, true, false, true},
    {true, true, true, false, true},
    {true, true, false, false, true},
    {false, false, false, false, false},
    {true, true, true, false, false},
};

int index(ObjectLayer layer) { return static_cast<int>(layer); }

}  // namespace

int broadPhaseLayerOf(ObjectLayer layer) { return layer == ObjectLayer::Static ? 0 : 1; }

bool layerMeetsBroadPhase(ObjectLayer layer, int broadPhase) {
    switch (layer) {
        case ObjectLayer::NoCollision:
            return false;
        case ObjectLayer::Static:
            return broadPhase == 1;
        default:
            return broadPhase == 0 || broadPhase == 1;
    }
}

bool layersCollide(ObjectLayer a, ObjectLayer b) {
    if (index(a) >= kObjectLayerCount || index(b) >= kObjectLayerCount) return false;
    return kCollides[index(a)][index(b)];
}

uint32_t collisionMaskOf(ObjectLayer layer) {
    uint32_t mask = 0;
    for (int other = 0; other < kObjectLayerCount; ++other) {
        if (layersCollide(layer, static_cast<ObjectLayer>(other))) mask |= 1u << other;
    }
    return mask;
}

bool characterCollidesWith(ObjectLayer layer) { return layer == ObjectLayer::Static || layer == ObjectLayer::Dynamic; }

}  // namespace brivel
