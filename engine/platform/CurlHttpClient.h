#pragma once

#include <string>

#include "platform/HttpClient.h"

namespace brivel {

// The platform transport: HTTPS with TLS 1.2 or later and certificate checks always on; the
// system's CA bundle, or the file named by SSL_CERT_FILE when that is set. Proxies come from the
// usual environment variables. Each send uses its own connection, so one client serves any
// number of threads at once.
class CurlHttpClient final : public HttpClient {
public:
    // allowInsecureLocalhost also lets plain-HTTP requests through to exactly "localhost" and
    // "127.0.0.1". Never throws; when the library cannot start, every send fails.
    CurlHttpClient(std::string userAgent, bool allowInsecureLocalhost);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    // Blocks until the whole body is in memory or the exchange failed (error set, status 0).
    // Redirects are followed only to https, and Authorization never goes to another host.
    HttpResponse send(const HttpRequest& request) override;

private:
    std::string userAgent_;
    bool allowInsecureLocalhost_;
    bool available_;
};

}  // namespace brivel
