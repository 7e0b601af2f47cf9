#pragma once
// The options of one play test.

#include <cstdint>
#include <string>

namespace studio {

// Filled by the shell from the project and the signed-in user; copied into the session.
struct PlayOptions {
    std::string gameName = "Untitled";  // the data model's game name; named in the start message
    std::int64_t gameId = 0;            // PlaceId and GameId become the larger of this and 1
    std::int64_t userId = 1;            // the local player's user id (at least 1 is used)
    std::string playerName = "Player";  // the local player's name; empty becomes "Player"
    std::string apiBase;                // when not empty, platform assets are fetched from it
    double volume = 1.0;                // master volume of the audio engine and the HUD, 0 to 1
};

}  // namespace studio
