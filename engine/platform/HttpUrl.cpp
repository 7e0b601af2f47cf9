#include "platform/HttpUrl.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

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
    if (!urlPart(handle.get(), CURLUPART_PORT, port, CURLU_DEFAULT_PORT)) return false;
    parsed.port = std::atoi(port.c_str());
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
