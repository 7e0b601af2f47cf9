#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace studio {

// A game of the signed-in user, each field named as its JSON key.
struct StudioGame {
    std::int64_t id = 0;
    std::string name;
    std::string description;
    std::string serverMode = "singleplayer";  // or "dedicated"
    std::string updatedAt;                    // the server's text as received
    std::string thumbnailUrl;
    std::int64_t currentVersion = 0;          // the live version; 0: none
    std::int32_t maxPlayers = 12;
    std::int32_t maxWalkSpeed = 0;

    // Reads a game object tolerantly: a missing member keeps its default, ids may arrive as
    // numeric strings. A document that is not an object gives the default record. Never throws.
    static StudioGame fromJson(const nlohmann::json& document);
};

}  // namespace studio
