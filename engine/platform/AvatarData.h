#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/MathTypes.h"
#include "platform/ItemModel.h"

namespace brivel {

// A player's avatar: six body colours and the hats worn.
struct AvatarData {
    struct PartColor {
        bool valid = false;  // false: the answer gave no colour for this part
        Color3 color;
    };

    static constexpr std::size_t kMaxItems = 64;
    static constexpr std::size_t kMaxHats = 3;

    PartColor head;
    PartColor torso;
    PartColor leftArm;
    PartColor rightArm;
    PartColor leftLeg;
    PartColor rightLeg;
    std::vector<long long> itemIds;  // at most kMaxItems distinct ids of at least 1, answer order
    std::vector<long long> hatIds;   // at most kMaxHats distinct ids of at least 1, answer order
    std::vector<ItemModel> hats;     // the wearable hats, in hatIds order (loadAvatarItems)

    // Reads an avatar answer of any shape: colours are searched breadth first (the first 64
    // objects and arrays; of an array only its first element) in hex, 0-255, 0-1, brick-colour
    // and packed notations. On false, error is "Avatar data: invalid JSON (...)" (record
    // untouched) or "Avatar data: response has no body colours". Touches no shared state.
    static bool parse(const std::string& text, AvatarData& avatar, std::string& error);
    // As parse, for an answer already read as JSON.
    static bool read(const nlohmann::json& answer, AvatarData& avatar, std::string& error);
};

}  // namespace brivel
