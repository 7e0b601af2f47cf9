#include "platform/HttpUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace brivel {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of the URL; false when the part is absent.
bool urlPart(CURLU* url, CURLUPart part, std::string& out, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return false;
    out = text ? text : "";
    curl_free(text);
    return true;
}

// The host as the text of a URL the library accepted has it: after the scheme and its slashes,
// before the path, query or fragment, without user information and port.
std::string writtenHostOf(const std::string& url) {
    size_t start = url.find(':');
    if (start == std::string::npos) return {};
    start = url.find_first_not_of('/', start + 1);
    if (start == std::string::npos) return {};
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    std::string_view authority(url.data() + start, end - start);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        return std::string(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace

bool parseHttpUrl(const std::string& url, HttpUrl& out) {
    if (url.find('\0') != std::string::npos) return false;
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;

    HttpUrl parsed;
    std::string port, path, query, fragment, ignored;
    if (!urlPart(handle.get(), CURLUPART_SCHEME, parsed.scheme)) return false;
    if (parsed.scheme != "https" && parsed.scheme != "http") return false;
    if (!urlPart(handle.get(), CURLUPART_HOST, parsed.host) || parsed.host.empty()) return false;
    if (parsed.host.size() > 255) return false;
    parsed.writtenHost = writtenHostOf(url);
    if (!urlPart(handle.get(), CURLUPART_PORT, port, CURLU_DEFAULT_PORT)) return false;
    parsed.port = std::atoi(port.c_str());
    if (parsed.port <= 0 || parsed.port > 65535) return false;  // port 0 names no server
    urlPart(handle.get(), CURLUPART_PATH, path);
    const bool hasQuery = urlPart(handle.get(), CURLUPART_QUERY, query);
    const bool hasFragment = urlPart(handle.get(), CURLUPART_FRAGMENT, fragment);
    if (path.size() > 4095) return false;
    if ((hasQuery ? query.size() + 1 : 0) + (hasFragment ? fragment.size() + 1 : 0) > 2047) return false;
    parsed.hasUserInfo = urlPart(handle.get(), CURLUPART_USER, ignored) ||
                         urlPart(handle.get(), CURLUPART_PASSWORD, ignored) ||
                         urlPart(handle.get(), CURLUPART_OPTIONS, ignored);
    out = std::move(parsed);
    return true;
}

std::string comparableHost(const HttpUrl& url) {
    std::string host = url.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host;
}

}  // namespace brivel
