#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace brivel {

// One web request. Headers are sent in the map's order of names, one value per name.
struct HttpRequest {
    std::string method = "GET";
    std::string url;  // absolute URL, UTF-8
    std::map<std::string, std::string> headers;
    std::string body;  // empty: no body
    int timeoutMs = 30000;  // applies to each phase (connect, send, wait, each read), not the whole
    std::uint64_t maxResponseBytes = 67108864;
    // Called on the sending thread while the body arrives; total is 0 when no length was announced.
    std::function<void(std::uint64_t received, std::uint64_t total)> onProgress;
    // When set, the exchange ends with the error "cancelled" soon after this becomes true. Not
    // owned; must outlive the send.
    const std::atomic<bool>* cancel = nullptr;
};

// The answer to one request. A non-empty error means the exchange failed, and then status is 0;
// with an empty error the status is the server's, whatever it is (404 and 500 included).
struct HttpResponse {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // never filled by the platform transport
    std::string error;
};

// The blocking transport every web request goes through. Implementations never throw for
// network or server failures (only for exhausted memory), and may be called from several
// threads at once.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

}  // namespace brivel
