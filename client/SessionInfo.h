#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/ApiSession.h"
#include "platform/JobAssignment.h"
#include "platform/PackageContents.h"

namespace brivel {

// Everything one game session needs, gathered by the start-up and moved into the session.
struct SessionInfo {
    std::int64_t gameId = 0;       // the command line's game id for a local package
    std::int32_t placeVersion = 0; // 0 for a local package
    std::string gameName;          // empty for a local package
    bool dedicated = false;        // played on a game server; then `job` is filled
    JobAssignment job;
    ApiSession session;            // all empty when no ticket was given
    PackageContents package{std::make_shared<std::map<std::string, std::string>>(), {}, {}};
    std::filesystem::path programDir;  // holds the "lua" and "assets" folders
    bool debug = false;
    std::string serverTicket;      // non-empty: temporary multiplayer

    SessionInfo() = default;
    SessionInfo(SessionInfo&&) noexcept = default;
    SessionInfo& operator=(SessionInfo&&) noexcept = default;
    SessionInfo(const SessionInfo&) = delete;
    SessionInfo& operator=(const SessionInfo&) = delete;
};

}  // namespace brivel
