#pragma once

#include <string>
#include <vector>

namespace brivel {

// Settings of the web API client and of temporary multiplayer (the "api" section of client.json).
struct ApiConfig {
    // Defaults point at the platform's deployment; every URL begins with "https://".
    ApiConfig();
    ApiConfig(const ApiConfig&) = default;
    ApiConfig& operator=(const ApiConfig&) = default;

    std::string baseUrl;                        // base of every web API request
    std::string jobOutputBase;                  // base under which a job's output is polled
    std::string gameServerUrl;                  // base URL of temporary multiplayer
    std::vector<std::string> allowedDownloadHosts;  // hosts that may serve game packages
    int requestTimeoutMs = 20000;
    int jobPollIntervalMs = 1000;
    int jobTimeoutMs = 90000;

    static const char* const kDefaultBaseUrl;
    static const char* const kDefaultGameServerUrl;
    static const char* const kDefaultDownloadHost;  // the host of kDefaultBaseUrl
};

}  // namespace brivel
