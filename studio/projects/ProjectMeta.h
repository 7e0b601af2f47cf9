#pragma once
// The metadata of a project: the content of its "project.json".

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "studio/projects/GameSettingRanges.h"

namespace studio {

// What "project.json" says about a project, as a plain record. A new record holds the defaults
// of a project that was never saved.
struct ProjectMeta {
    std::int32_t studioFormat = 1;
    // 32 lower-case hexadecimal digits (see isValidProjectId); names the recovery pair.
    std::string projectId;
    std::string name = "Untitled";
    std::string createdAt;      // "%Y-%m-%dT%H:%M:%SZ", UTC
    std::string modifiedAt;     // the last successful save, same form; empty before it
    std::string studioVersion;  // as the opened file said; every save writes "1.0.0"
    std::string description;
    std::int64_t gameId = 0;  // below 1: no platform game yet
    std::int64_t publishedVersion = 0;
    std::string serverMode = "singleplayer";  // "singleplayer" or "dedicated"
    std::int32_t maxPlayers = 12;
    std::int32_t maxWalkSpeed = 0;
    // The edit camera as the shell stores it: {"position": [x, y, z], "yaw": n, "pitch": n}.
    nlohmann::json editorCamera = nlohmann::json::object();
    // The top-level keys of "project.json" the studio does not know, written back unchanged.
    nlohmann::json extra = nlohmann::json::object();
};

// True for exactly 32 hexadecimal digits: the only project ids ever used in a file name.
bool isValidProjectId(const std::string& id);

}  // namespace studio
