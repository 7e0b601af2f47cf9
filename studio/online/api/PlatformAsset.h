#pragma once

#include <cstdint>
#include <string>

namespace studio {

// An asset the signed-in user uploaded to the platform, each field named as its JSON key.
struct PlatformAsset {
    std::int64_t assetId = 0;
    std::string name;
    std::string type;       // "mesh", "texture", "sound" or "animation", as the server reports it
    std::string contentId;  // what games use: "bvassetid://" and the id unless the server names one
    std::string createdAt;  // the server's text, not interpreted
    std::string sha256;     // the server's digest of the stored bytes
    std::int64_t size = 0;
};

}  // namespace studio
