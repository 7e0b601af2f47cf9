#include "platform/ApiConfig.h"

namespace brivel {

const char* const ApiConfig::kDefaultBaseUrl = "https://api.brivel.net";
const char* const ApiConfig::kDefaultGameServerUrl = "https://games.brivel.net";
const char* const ApiConfig::kDefaultDownloadHost = "api.brivel.net";

ApiConfig::ApiConfig()
    : baseUrl(kDefaultBaseUrl),
      jobOutputBase(baseUrl + "/job/output/server"),
      gameServerUrl(kDefaultGameServerUrl),
      allowedDownloadHosts{kDefaultDownloadHost} {}

}  // namespace brivel
