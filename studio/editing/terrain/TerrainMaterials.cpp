#include "studio/editing/terrain/TerrainMaterials.h"

namespace studio {
namespace {

struct MaterialColour {
    std::uint16_t material;
    unsigned char red, green, blue;
};

constexpr MaterialColour kMaterials[] = {
    {1280, 106, 127, 63},   // Grass
    {1296, 204, 186, 140},  // Sand
    {800, 98, 104, 110},    // Slate
    {832, 132, 123, 112},   // Granite
    {816, 127, 127, 125},   // Concrete
    {848, 138, 86, 62},     // Brick
    {864, 155, 148, 130},   // Pebble
    {880, 120, 116, 108},   // Cobblestone
    {1536, 160, 200, 230},  // Ice
    {784, 220, 218, 210},   // Marble
    {512, 130, 96, 60},     // Wood
    {1312, 150, 110, 90},   // Fabric
};

constexpr unsigned char kOtherGrey = 120;

}  // namespace

std::vector<std::uint16_t> terrainMaterials() {
    std::vector<std::uint16_t> list;
    list.reserve(std::size(kMaterials));
    for (const MaterialColour& entry : kMaterials) list.push_back(entry.material);
    return list;
}

brivel::Color3 terrainMaterialColor(std::uint16_t material) {
    for (const MaterialColour& entry : kMaterials) {
        if (entry.material == material) return {entry.red / 255.0, entry.green / 255.0, entry.blue / 255.0};
    }
    return {kOtherGrey / 255.0, kOtherGrey / 255.0, kOtherGrey / 255.0};
}

}  // namespace studio
