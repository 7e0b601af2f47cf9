#pragma once

#include <string>

#include "platform/ApiConfig.h"
#include "platform/RenderSettings.h"

namespace brivel {

// The client's settings, read once at start from "client.json" and only read afterwards.
struct ClientConfig {
    ApiConfig api;
    RenderSettings renderSettings;
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    double masterVolume = 1.0;
    int connectTimeoutMs = 10000;
    std::string trustedKeysFile = "config/trusted_keys.json";
    std::string devKeysFile = "config/dev_keys.json";
    std::string cacheDirectory;  // empty: the per-user cache folder

    // Overwrites the members the file sets. On false, error holds the reason (the caller adds
    // "Configuration error: ") and the members read before the failure are already changed.
    bool load(const std::string& path, std::string& error);
};

}  // namespace brivel
