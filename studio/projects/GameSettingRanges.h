#pragma once
// The ranges of a game's settings: what the platform's web API accepts, and so what the studio's
// fields, checks and requests keep to.

#include <algorithm>
#include <cstdint>

namespace studio {

inline constexpr std::int32_t kMinPlayers = 1;
inline constexpr std::int32_t kMaxPlayers = 200;
inline constexpr std::int32_t kMaxWalkSpeedLimit = 1000;  // maxWalkSpeed 0: StarterPlayer's

// A value brought into its setting's range.
inline std::int32_t clampMaxPlayers(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, kMinPlayers, kMaxPlayers));
}
inline std::int32_t clampMaxWalkSpeed(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, kMaxWalkSpeedLimit));
}

}  // namespace studio
