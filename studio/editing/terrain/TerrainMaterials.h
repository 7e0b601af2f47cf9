#pragma once
// The ground materials the terrain editor offers and their display colours.

#include <cstdint>
#include <vector>

#include "core/MathTypes.h"

namespace studio {

// The twelve terrain materials (Material enumeration values) in the editor's order: Grass, Sand,
// Slate, Granite, Concrete, Brick, Pebble, Cobblestone, Ice, Marble, Wood, Fabric.
std::vector<std::uint16_t> terrainMaterials();

// The display colour of a material number: its own for the twelve terrain materials, grey
// (120, 120, 120) / 255 for every other number, 0 included.
brivel::Color3 terrainMaterialColor(std::uint16_t material);

}  // namespace studio
