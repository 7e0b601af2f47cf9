#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MathTypes.h"

namespace brivel {

// A wearable item as the platform describes it: a small model of simple parts, every value
// bounded by the parser.
struct ItemModel {
    // One part of the item, placed relative to the attachment point.
    struct PartSpec {
        std::string name = "Part";  // at most 50 bytes
        int shape = 1;              // PartType: Ball 0, Block 1, Cylinder 2, Wedge 3
        Vec3 size{1, 1, 1};         // each axis 0.01 to 8
        Vec3 position;              // at most 10 from the attachment point
        Vec3 rotation;              // degrees about X, Y and Z
        Color3 color{0.5, 0.5, 0.5};
        int material = 272;         // Material value; SmoothPlastic by default
        double transparency = 0;    // 0 to 1
    };

    static constexpr std::size_t kMaxParts = 64;

    std::int64_t id = 0;
    std::string name;
    std::string type;        // "Hat" for a wearable hat
    std::string attachment;  // "HeadTop" for a hat worn on the head
    double referenceHeadSize = 1.05;
    std::string texture;
    std::vector<PartSpec> parts;  // at most kMaxParts

    // Reads an item answer; malformed parts are dropped silently. On false, error is one of the
    // "Item: ..." sentences and the record may be partly written. Touches no shared state.
    static bool parse(const std::string& text, ItemModel& model, std::string& error);
};

}  // namespace brivel
