#include "core/BrickColor.h"

#include <iterator>

namespace brivel {

namespace {

constexpr int kDefaultNumber = 194;

struct PaletteEntry {
    int number;
    const char* name;
    int red, green, blue;
};

constexpr PaletteEntry kEntries[] = {
    {1, "White", 242, 243, 243},
    {5, "Brick yellow", 215, 197, 154},
    {9, "Light reddish violet", 232, 186, 200},
    {18, "Nougat", 204, 142, 105},
    {21, "Bright red", 196, 40, 28},
    {23, "Bright blue", 13, 105, 172},
    {24, "Bright yellow", 245, 205, 48},
    {26, "Black", 27, 42, 53},
    {28, "Dark green", 40, 127, 71},
    {37, "Bright green", 75, 151, 75},
    {38, "Dark orange", 160, 95, 53},
    {45, "Light blue", 180, 210, 228},
    {101, "Medium red", 218, 134, 122},
    {102, "Medium blue", 110, 153, 202},
    {105, "Br. yellowish orange", 226, 155, 64},
    {106, "Bright orange", 218, 133, 65},
    {119, "Br. yellowish green", 164, 189, 71},
    {125, "Light orange", 234, 184, 146},
    {141, "Earth green", 39, 70, 45},
    {151, "Sand green", 120, 144, 130},
    {153, "Sand red", 149, 121, 119},
    {192, "Reddish brown", 105, 64, 40},
    {194, "Medium stone grey", 163, 162, 165},
    {199, "Dark stone grey", 99, 95, 98},
    {208, "Light stone grey", 229, 228, 223},
    {217, "Brown", 124, 92, 70},
    {226, "Cool yellow", 253, 234, 141},
    {1001, "Institutional white", 248, 248, 248},
    {1003, "Really black", 17, 17, 17},
    {1004, "Really red", 255, 0, 0},
    {1009, "New Yeller", 255, 255, 0},
    {1010, "Really blue", 0, 0, 255},
    {1011, "Navy blue", 0, 32, 96},
    {1012, "Deep blue", 33, 84, 185},
    {1019, "Toothpaste", 0, 255, 255},
    {1020, "Lime green", 0, 255, 0},
    {1021, "Camo", 58, 125, 21},
    {1022, "Grime", 127, 142, 100},
    {1023, "Lavender", 140, 91, 159},
    {1024, "Pastel light blue", 175, 221, 255},
    {1025, "Pastel orange", 255, 201, 201},
    {1026, "Pastel violet", 177, 167, 255},
    {1027, "Pastel blue-green", 159, 243, 233},
    {1028, "Pastel green", 204, 255, 204},
    {1029, "Pastel yellow", 255, 255, 204},
    {1030, "Pastel brown", 255, 204, 153},
    {1031, "Royal purple", 98, 37, 209},
    {1032, "Hot pink", 255, 0, 191},
};

std::vector<BrickColorInfo> buildPalette() {
    std::vector<BrickColorInfo> list;
    list.reserve(std::size(kEntries));
    for (const PaletteEntry& e : kEntries) {
        list.push_back({e.number, e.name, Color3{e.red / 255.0, e.green / 255.0, e.blue / 255.0}});
    }
    return list;
}

}  // namespace

const std::vector<BrickColorInfo>& BrickColors::palette() {
    static const std::vector<BrickColorInfo> list = buildPalette();
    return list;
}

const BrickColorInfo* BrickColors::byNumber(int number) {
    const std::vector<BrickColorInfo>& list = palette();
    const BrickColorInfo* fallback = nullptr;
    for (const BrickColorInfo& entry : list) {
        if (entry.number == number) return &entry;
        if (entry.number == kDefaultNumber) fallback = &entry;
    }
    return fallback;
}

const BrickColorInfo* BrickColors::byName(std::string_view name) {
    for (const BrickColorInfo& entry : palette()) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

const BrickColorInfo* BrickColors::nearest(const Color3& color) {
    const std::vector<BrickColorInfo>& list = palette();
    const BrickColorInfo* best = &list.front();
    double bestDistance = 1e9;
    for (const BrickColorInfo& entry : list) {
        double dr = entry.color.r - color.r;
        double dg = entry.color.g - color.g;
        double db = entry.color.b - color.b;
        double distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace brivel
