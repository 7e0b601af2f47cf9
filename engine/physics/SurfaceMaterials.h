#pragma once

#include <cstdint>

namespace brivel {

// Friction and restitution of a Material item value; 0.3 and 0.1 for materials without their own.
void materialFriction(int32_t material, float& friction, float& restitution);

// How two touching surfaces combine: friction is the square root of the product of the two,
// restitution the larger of the two.
float combinedFriction(float a, float b);
float combinedRestitution(float a, float b);

}  // namespace brivel
