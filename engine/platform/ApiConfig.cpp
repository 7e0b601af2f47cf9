#include "platform/ApiConfig.h"

namespace brivel {

const char* const ApiConfig::kDefaultBaseUrl = "https://api.brivel.net";
const char* const ApiConfig::kDefaultGameServerUrl = "https://games.brivel.net";

ApiConfig::ApiConfig()
    : baseUrl(kDefaultBaseUrl),
      jobOutputBase(baseUrl + "/job/output/server"),
      gameServerUrl(kDefaultGameServerUrl),
      allowedDownloadHosts{urlHostName(baseUrl)} {}

std::string urlHostName(const std::string& url) {
    static constexpr std::string_view kScheme = "https://";
    if (url.compare(0, kScheme.size(), kScheme) != 0) return {};
    std::string_view rest(url);
    rest.remove_prefix(kScheme.size());
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return {};
        rest = rest.substr(1, close - 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    std::string host(rest);
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host;
}

}  // namespace brivel
