#pragma once

#include <cstdint>
#include <string>

namespace studio {

// A signed-in session of the studio; an empty token means signed out.
struct StudioSession {
    std::string sessionToken;
    std::int64_t userId = 0;     // 0 when the server gave none
    std::string displayName;
    std::int64_t expiresAt = 0;  // wall-clock milliseconds since the Unix epoch; 0: no lifetime given
};

}  // namespace studio
