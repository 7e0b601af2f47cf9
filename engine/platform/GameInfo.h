#pragma once

#include <cstdint>
#include <string>

namespace brivel {

// A game's metadata as the web API describes it. Fields the answer leaves out keep these values.
struct GameInfo {
    std::int64_t id = 0;
    std::string name;
    std::string creator;
    int currentVersion = 0;
    std::string serverMode = "singleplayer";  // "singleplayer" or "dedicated"
    int maxPlayers = 1;
};

}  // namespace brivel
