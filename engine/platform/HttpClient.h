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
    // When set, the body is sent from this string instead of `body`, without a copy; it must
    // stay alive and unchanged until send returns.
    const std::string* sharedBody = nullptr;
    int timeoutMs = 30000;  // applies to each phase (connect, send, wait, each read), not the whole
    std::uint64_t maxResponseBytes = 67108864;
    // Called on the sending thread while the body arrives; total is 0 when no length was announced.
    std::function<void(std::uint64_t received, std::uint64_t total)> onProgress;
    // Called on the sending thread as the body goes out; total is the body's length.
    std::function<void(std::uint64_t sent, std::uint64_t total)> onUploadProgress;
    // When set, the exchange ends with the error "cancelled" (HttpFailure::Cancelled) within about
    // 50 ms of this becoming true, and at once, without touching the network, when it already is.
    // Not owned; must outlive the send.
    const std::atomic<bool>* cancel = nullptr;
};

// Why an exchange failed, for callers that word failures their own way.
enum class HttpFailure {
    None,
    InvalidRequest,   // a malformed or non-HTTPS URL, method or header; nothing was sent
    Unavailable,      // the transport could not start or open the request
    Resolve,          // the host name did not resolve
    Connect,          // no connection could be made
    Tls,              // the TLS handshake or the certificate check failed
    Timeout,          // nothing moved for the request's time-out
    Interrupted,      // the connection broke before the answer was complete
    InvalidResponse,  // the server's answer was not HTTP the transport could read
    Redirect,         // a redirect that is not followed (not https, or too many)
    TooLarge,         // the answer is beyond maxResponseBytes
    Cancelled,        // the request's cancel flag was set
    Other,
};

// How far an exchange had got when it failed.
enum class HttpStage {
    Sending,  // resolving, connecting, the TLS handshake or the request going out
    Waiting,  // the request is out, the answer's head has not arrived
    Reading,  // the answer's body is arriving
};

// The answer to one request. A non-empty error means the exchange failed, and then status is 0;
// with an empty error the status is the server's, whatever it is (404 and 500 included).
struct HttpResponse {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // never filled by the platform transport
    std::string error;
    HttpFailure failure = HttpFailure::None;  // the platform transport sets it with every error
    HttpStage failedStage = HttpStage::Sending;  // meaningful only on failure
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
