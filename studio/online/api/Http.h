#pragma once
// The studio's one HTTPS transport: every web request of the studio goes through it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace studio {

// One exchange's outcome. `status` is the server's status code, 0 when the exchange failed;
// `body` holds the answer's bytes exactly as received; `error` is empty when the exchange
// completed, else one readable sentence.
struct HttpResponse {
    int status = 0;
    std::string body;
    std::string error;
};

// Byte counts of a running exchange: how much of the request body went out, and how much of the
// answer's body arrived (receiveTotal is 0 while the answer announced no length).
using HttpProgress = std::function<void(std::uint64_t sent, std::uint64_t sendTotal, std::uint64_t received,
                                        std::uint64_t receiveTotal)>;

// Blocking HTTPS requests over the platform transport (TLS 1.2 or later, certificates always
// checked, redirects only to https and never carrying Authorization to another host). Keeps no
// connection between requests; every operation may run on any number of threads at once.
class Http {
public:
    static constexpr const char* kUserAgent = "BrivelStudio/1.0.0";
    // The largest answer body; one byte more ends the request with "response too large".
    static constexpr std::uint64_t kMaxResponseBytes = 2147483648ull;

    // True when the URL begins with exactly "https://"; otherwise false with `error` set to
    // "only https:// URLs are allowed: " and the URL (`error` is not touched on true).
    static bool isAllowedUrl(const std::string& url, std::string& error);

    // Sends the request and waits for the whole answer. "Accept: application/json" goes first,
    // then the caller's headers; the body (empty: none) is sent from the caller's memory. The
    // time-out bounds connecting and every wait for the next bytes, not the whole transfer.
    // Never throws for network or server failures: they come back in `error`.
    static HttpResponse request(const std::string& method, const std::string& url,
                                const std::map<std::string, std::string>& headers, const std::string& body,
                                int timeoutMs);

    // The same, calling `progress` on this thread as bytes go out and come in. An exception from
    // `progress` ends the exchange and reaches the caller.
    static HttpResponse request(const std::string& method, const std::string& url,
                                const std::map<std::string, std::string>& headers, const std::string& body,
                                int timeoutMs, const HttpProgress& progress);

    // The text to show for a response the caller judged a failure: the transport's error when
    // there is one, else the answer's JSON "error" string and " (HTTP <status>)", else
    // "HTTP <status>".
    static std::string errorMessage(const HttpResponse& response);

    // While on, requests in flight end within about 50 ms and new ones fail without touching the
    // network; for leaving the studio without waiting out every transfer. Off again lets
    // requests through as before.
    static void setAborting(bool aborting);
};

}  // namespace studio
