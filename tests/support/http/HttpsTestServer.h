#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/http/TestCertificates.h"

namespace brivel::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct TestRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;   // after "?", without it
    HeaderList headers;  // in arrival order, names as sent
    std::string body;
    std::vector<std::string> params;  // the path segments matched by "*" in the route

    // The value of the first header of that name (any case), or null.
    const std::string* header(std::string_view name) const;
};

// What the server answers, with the faults a test may script.
struct TestReply {
    enum class Length {
        Exact,      // Content-Length is the body's length
        None,       // no length; the body ends when the server closes
        Chunked,    // chunked transfer coding
        Announced,  // Content-Length is announcedLength, whatever is sent
    };

    int status = 200;
    HeaderList headers;
    std::string body;
    std::uint64_t generatedBytes = 0;  // pattern bytes sent after body, made on the fly
    Length length = Length::Exact;
    std::uint64_t announcedLength = 0;
    int stallBeforeHeadersMs = 0;  // pause after reading the request
    std::uint64_t stallAfterBytes = std::numeric_limits<std::uint64_t>::max();
    int stallMs = 0;  // pause once stallAfterBytes of the body are out
    std::uint64_t closeAfterBytes = std::numeric_limits<std::uint64_t>::max();  // hang up there

    static TestReply text(int status, std::string body);
    static TestReply json(int status, std::string body);
    static TestReply redirect(int status, std::string location);
};

// Byte i of every generated body.
inline std::uint8_t generatedByte(std::uint64_t index) { return static_cast<std::uint8_t>(index % 251); }

using TestHandler = std::function<TestReply(const TestRequest&)>;

// An HTTPS (or plain HTTP) server on 127.0.0.1 with a port of the system's choosing, served from
// its own threads, one per connection, one request per connection. Unrouted requests get 404.
// Stalls end early when the server stops; every socket wait is bounded.
class HttpsTestServer {
public:
    struct Options {
        CertificateKind certificate = CertificateKind::Trusted;
        bool tls = true;
    };

    // Trusts the run's authority (SSL_CERT_FILE) and starts listening; throws when it cannot.
    HttpsTestServer();
    explicit HttpsTestServer(Options options);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const;
    // "https://127.0.0.1:<port>" (or "http://...") followed by path.
    std::string url(std::string_view path = {}) const;

    // Answers method and path pattern with handler; "*" in the pattern matches one segment and
    // "**" as the last segment matches the rest. Later routes win over earlier ones. Thread-safe.
    void route(std::string method, std::string pattern, TestHandler handler);

    // Requests received so far, in order of arrival (recorded before they are answered).
    std::vector<TestRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();

    // Stops accepting, wakes every stall, closes every connection and joins the threads.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brivel::test
