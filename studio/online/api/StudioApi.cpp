#include "studio/online/api/StudioApi.h"

#include "studio/online/api/ApiJson.h"
#include "studio/online/api/Http.h"
#include "studio/online/api/SharedSession.h"

namespace studio {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

StudioGame StudioGame::fromJson(const nlohmann::json& document) {
    StudioGame game;
    if (!document.is_object()) return game;
    game.id = api::num(document, "id", 0);
    game.name = api::str(document, "name");
    game.description = api::str(document, "description");
    if (document.contains("serverMode")) game.serverMode = api::str(document, "serverMode");
    game.updatedAt = api::str(document, "updatedAt");
    game.thumbnailUrl = api::str(document, "thumbnailUrl");
    game.currentVersion = api::num(document, "currentVersion", 0);
    // The low 32 bits, as the records hold them.
    game.maxPlayers = static_cast<std::int32_t>(static_cast<std::uint32_t>(api::num(document, "maxPlayers", 12)));
    game.maxWalkSpeed = static_cast<std::int32_t>(static_cast<std::uint32_t>(api::num(document, "maxWalkSpeed", 0)));
    return game;
}

std::string StudioApi::base() const {
    std::string url = apiBase;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

StudioSession StudioApi::currentSession() const { return shared ? shared->get() : session; }

std::map<std::string, std::string> StudioApi::auth() const {
    return {{"Authorization", "Bearer " + currentSession().sessionToken}};
}

HttpResponse StudioApi::send(const std::string& method, const std::string& url,
                             std::map<std::string, std::string> headers, const std::string& body,
                             int timeoutMs) const {
    const std::string used = currentSession().sessionToken;
    headers["Authorization"] = "Bearer " + used;
    HttpResponse response = Http::request(method, url, headers, body, timeoutMs);
    if (response.status != 401 || !shared) return response;
    // The server may have ended the token for a refresh whose answer had not arrived yet.
    const std::string renewed = shared->renewedToken(used, api::kDefaultTimeoutMs);
    if (renewed.empty()) return response;
    headers["Authorization"] = "Bearer " + renewed;
    return Http::request(method, url, headers, body, timeoutMs);
}

std::string StudioApi::urlEncode(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

std::string StudioApi::urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace studio
