#pragma once

#include <cstdint>
#include <string>

namespace studio {

// A player on one of a game's live servers, each field named as its JSON key.
struct LivePlayer {
    std::int64_t userId = 0;
    std::string name;
    std::string joinedAt;  // the server's text, not interpreted
};

}  // namespace studio
