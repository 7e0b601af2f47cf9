#pragma once

#include <cstdint>

namespace brivel {

// The layer a body lives in; it decides which other bodies it meets.
enum class ObjectLayer : uint16_t {
    Static = 0,       // anchored or joint-held parts that collide
    Dynamic = 1,      // simulated parts that collide
    Sensor = 2,       // CanCollide false, CanTouch true: reports touches, pushes nothing
    NoCollision = 3,  // CanCollide false, CanTouch false: meets nothing
    Rig = 4,          // parts of a living character rig (kinematic)
};

constexpr int kObjectLayerCount = 5;

// Broad-phase layer of an object layer: 0 for static parts, 1 for every other layer.
int broadPhaseLayerOf(ObjectLayer layer);
// Whether bodies of `layer` are tested against the broad-phase layer `broadPhase` at all.
bool layerMeetsBroadPhase(ObjectLayer layer, int broadPhase);
// Whether two object layers generate contacts; symmetric.
bool layersCollide(ObjectLayer a, ObjectLayer b);
// The bit set (bit n for layer n) of the layers that `layer` collides with.
uint32_t collisionMaskOf(ObjectLayer layer);
// Character capsules stand on and push against static and dynamic parts only.
bool characterCollidesWith(ObjectLayer layer);

}  // namespace brivel
