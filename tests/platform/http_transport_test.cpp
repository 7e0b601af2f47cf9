#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ApiConfig.h"
#include "platform/BrivelApi.h"
#include "platform/CurlHttpClient.h"
#include "platform/HttpUrl.h"
#include "support/Checkers.h"
#include "support/http/HttpsTestServer.h"

namespace brivel {
namespace {

using test::HttpsTestServer;
using test::TestReply;
using test::TestRequest;

constexpr const char* kAgent = "BrivelClient/0.2.0";

// A server answering GET /body with the reply the test sets.
class TransportTest : public ::testing::Test {
protected:
    HttpsTestServer server;
    CurlHttpClient client{kAgent, false};

    HttpResponse get(const std::string& path, std::uint64_t limit = 67108864, int timeoutMs = 5000) {
        HttpRequest request;
        request.url = server.url(path);
        request.maxResponseBytes = limit;
        request.timeoutMs = timeoutMs;
        return client.send(request);
    }

    void answer(TestReply reply) {
        server.route("GET", "/body", [reply](const TestRequest&) { return reply; });
    }
};

// A loopback port with nothing listening.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(HttpSchemeTest, HttpsOnlyWithTheExactLoopbackException) {
    HttpsTestServer plain(HttpsTestServer::Options{test::CertificateKind::Trusted, false});
    plain.route("GET", "/ok", [](const TestRequest&) { return TestReply::text(200, "plain"); });
    const std::string port = std::to_string(plain.port());
    struct Case {
        bool allowInsecure;
        std::string url;
        std::string error;  // empty: sent and answered
    };
    const std::vector<Case> cases = {
        {false, "http://localhost:" + port + "/ok", "refusing non-HTTPS request to localhost"},
        {true, "http://localhost:" + port + "/ok", ""},
        {false, "http://127.0.0.1:" + port + "/ok", "refusing non-HTTPS request to 127.0.0.1"},
        {true, "http://127.0.0.1:" + port + "/ok", ""},
        {true, "http://LOCALHOST:" + port + "/ok", "refusing non-HTTPS request to LOCALHOST"},
        {false, "http://LOCALHOST:" + port + "/ok", "refusing non-HTTPS request to LOCALHOST"},
        {true, "http://127.0.0.2:" + port + "/ok", "refusing non-HTTPS request to 127.0.0.2"},
        {true, "http://localhost.:" + port + "/ok", "refusing non-HTTPS request to localhost."},
        // Other spellings of the loopback address are not the exception.
        {true, "http://127.1:" + port + "/ok", "refusing non-HTTPS request to 127.1"},
        {true, "http://2130706433:" + port + "/ok", "refusing non-HTTPS request to 2130706433"},
        {true, "http://0x7f.1:" + port + "/ok", "refusing non-HTTPS request to 0x7f.1"},
        {true, "http://local%68ost:" + port + "/ok", "refusing non-HTTPS request to local%68ost"},
        {true, "http:/127.0.0.1:" + port + "/ok", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CurlHttpClient client(kAgent, c.allowInsecure);
        HttpRequest request;
        request.url = c.url;
        request.timeoutMs = 5000;
        const HttpResponse response = client.send(request);
        EXPECT_EQ(response.error, c.error);
        EXPECT_EQ(response.status, c.error.empty() ? 200 : 0);
        EXPECT_EQ(response.body, c.error.empty() ? "plain" : "");
    }
    EXPECT_EQ(plain.requestCount(), 3u);
}

TEST(HttpUrlTest, InvalidUrlsAreRefusedBeforeSending) {
    const std::string host255(255, 'a');
    const std::string host256(256, 'a');
    HttpUrl parsed;
    ASSERT_TRUE(parseHttpUrl("https://" + host255 + "/x", parsed));
    EXPECT_EQ(parsed.host, host255);
    EXPECT_EQ(parsed.port, 443);
    ASSERT_TRUE(parseHttpUrl("HTTPS://Example.COM:8443/p?q#f", parsed));
    EXPECT_EQ(parsed.scheme, "https");
    EXPECT_EQ(parsed.host, "Example.COM");
    EXPECT_EQ(parsed.port, 8443);
    EXPECT_EQ(parsed.writtenHost, "Example.COM");
    ASSERT_TRUE(parseHttpUrl("http://u@127.1:80/p", parsed));
    EXPECT_EQ(parsed.host, "127.0.0.1");
    EXPECT_EQ(parsed.writtenHost, "127.1");
    ASSERT_TRUE(parseHttpUrl("https://[::1]:8443?q", parsed));
    EXPECT_EQ(parsed.writtenHost, "[::1]");

    CurlHttpClient client(kAgent, true);
    for (const std::string& url : {std::string(), std::string("not a url"), "https://" + host256 + "/x",
                                  std::string("https://user:secret@127.0.0.1/"), std::string("https://@127.0.0.1/"),
                                  std::string("https://allowed.example:x@127.0.0.1/"),
                                  std::string("ftp://127.0.0.1/file"), std::string("https://127.0.0.1:99999/"),
                                  std::string("https://127.0.0.1:0/"), std::string("https:/x:0//api"),
                                  "https://127.0.0.1/" + std::string(4096, 'p'),
                                  "https://127.0.0.1/?" + std::string(2047, 'q')}) {
        SCOPED_TRACE(url.substr(0, 60));
        HttpRequest request;
        request.url = url;
        const HttpResponse response = client.send(request);
        EXPECT_EQ(response.error, "invalid URL");
        EXPECT_EQ(response.status, 0);
    }
}

TEST_F(TransportTest, ErrorStatusesComeBackWithTheirBody) {
    server.route("GET", "/missing", [](const TestRequest&) { return TestReply::json(404, R"({"error":"no such game"})"); });
    server.route("GET", "/broken", [](const TestRequest&) { return TestReply::text(500, "oops"); });
    HttpResponse response = get("/missing");
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, R"({"error":"no such game"})");
    EXPECT_TRUE(response.headers.empty());
    response = get("/broken");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "oops");
}

TEST_F(TransportTest, SizeLimits) {
    using Length = TestReply::Length;
    constexpr std::uint64_t kLimit = 200000;
    struct Case {
        const char* name;
        Length length;
        std::uint64_t bytes;
        std::uint64_t announced;
        std::uint64_t limit;
        bool tooLarge;
        bool progressTotalZero;
    };
    const std::vector<Case> cases = {
        {"exactly the limit", Length::Exact, kLimit, 0, kLimit, false, false},
        {"one byte more", Length::Exact, kLimit + 1, 0, kLimit, true, false},
        {"announced above the default limit", Length::Announced, 1000, 67108865, 67108864, true, false},
        {"no length, exactly the limit", Length::None, kLimit, 0, kLimit, false, true},
        {"no length, over the limit", Length::None, 3 * kLimit, 0, kLimit, true, true},
        {"chunked, over the limit", Length::Chunked, 3 * kLimit, 0, kLimit, true, true},
        {"empty body with a zero limit", Length::Exact, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestReply reply;
        reply.generatedBytes = c.bytes;
        reply.length = c.length;
        reply.announcedLength = c.announced;
        answer(reply);

        std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
        HttpRequest request;
        request.url = server.url("/body");
        request.maxResponseBytes = c.limit;
        request.timeoutMs = 5000;
        request.onProgress = [&](std::uint64_t received, std::uint64_t total) { progress.emplace_back(received, total); };
        const HttpResponse response = client.send(request);

        if (c.tooLarge) {
            EXPECT_EQ(response.error, "response too large");
            EXPECT_EQ(response.status, 0);
            EXPECT_LE(response.body.size(), c.limit);
            if (c.length == Length::Announced) {
                EXPECT_TRUE(response.body.empty());
                EXPECT_TRUE(progress.empty());
            }
        } else {
            EXPECT_EQ(response.error, "");
            EXPECT_EQ(response.status, 200);
            ASSERT_EQ(response.body.size(), c.bytes);
            for (std::size_t i = 0; i < response.body.size(); i += 997)
                ASSERT_EQ(static_cast<std::uint8_t>(response.body[i]), test::generatedByte(i));
        }
        for (const auto& [received, total] : progress) {
            EXPECT_LE(received, c.limit);
            EXPECT_EQ(total, c.progressTotalZero ? 0u : c.bytes);
        }
        if (c.bytes == 0) {
            EXPECT_TRUE(progress.empty());
        }
    }
}

TEST_F(TransportTest, ProgressRisesToTheFullLength) {
    TestReply reply;
    reply.generatedBytes = 1000000;
    answer(reply);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    HttpRequest request;
    request.url = server.url("/body");
    request.onProgress = [&](std::uint64_t received, std::uint64_t total) { progress.emplace_back(received, total); };
    const HttpResponse response = client.send(request);
    ASSERT_EQ(response.error, "");
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back().first, 1000000u);
    for (const auto& entry : progress) EXPECT_EQ(entry.second, 1000000u);
}

TEST_F(TransportTest, ExceptionsFromProgressReachTheCaller) {
    TestReply reply;
    reply.generatedBytes = 500000;
    answer(reply);
    HttpRequest request;
    request.url = server.url("/body");
    request.onProgress = [](std::uint64_t received, std::uint64_t) {
        if (received > 100000) throw std::runtime_error("cancelled");
    };
    EXPECT_THROW(client.send(request), std::runtime_error);
    request.onProgress = nullptr;
    EXPECT_EQ(client.send(request).body.size(), 500000u);
}

TEST_F(TransportTest, TimeoutsAndBrokenBodies) {
    struct Case {
        const char* name;
        TestReply reply;
        const char* error;
        const char* path = "/body";
    };
    TestReply stallBeforeHeaders;
    stallBeforeHeaders.body = "late";
    stallBeforeHeaders.stallBeforeHeadersMs = 5000;
    TestReply stallMidBody;
    stallMidBody.generatedBytes = 100000;
    stallMidBody.stallAfterBytes = 50000;
    stallMidBody.stallMs = 5000;
    TestReply closeMidBody;
    closeMidBody.generatedBytes = 100000;
    closeMidBody.closeAfterBytes = 40000;
    TestReply lyingLength;
    lyingLength.generatedBytes = 1000;
    lyingLength.length = TestReply::Length::Announced;
    lyingLength.announcedLength = 5000;
    TestReply closeWithoutLength;
    closeWithoutLength.generatedBytes = 100000;
    closeWithoutLength.length = TestReply::Length::None;
    closeWithoutLength.closeAfterBytes = 40000;
    // The redirect's own connection ends with a proper TLS shutdown; that must not vouch for the
    // body that follows on another connection.
    server.route("GET", "/hop", [](const TestRequest&) { return TestReply::redirect(302, "/body"); });
    const std::vector<Case> cases = {
        {"stall before headers", stallBeforeHeaders, "request to 127.0.0.1 timed out"},
        {"stall mid-body", stallMidBody, "connection interrupted while downloading"},
        {"close mid-body", closeMidBody, "connection interrupted while downloading"},
        {"announced more than sent", lyingLength, "connection interrupted while downloading"},
        {"close without TLS shutdown, no length", closeWithoutLength, "connection interrupted while downloading"},
        {"the same after a redirect", closeWithoutLength, "connection interrupted while downloading", "/hop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.reply);
        const auto start = std::chrono::steady_clock::now();
        const HttpResponse response = get(c.path, 67108864, 400);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(response.error, c.error);
        EXPECT_EQ(response.status, 0);
        EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
    }
}

// Freed memory the address checker holds back.
constexpr rlim_t kCheckerHeadroom = brivel::test::kAddressChecker ? rlim_t{1} << 30 : 0;

// Limits the process's address space to what it maps now plus `headroom`, for one test.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t headroom) {
        getrlimit(RLIMIT_AS, &saved_);
        std::ifstream status("/proc/self/status");
        std::string key;
        rlim_t kilobytes = 0;
        while (status >> key && key != "VmSize:") status.ignore(4096, '\n');
        status >> kilobytes;
        rlimit limited = saved_;
        limited.rlim_cur = kilobytes * 1024 + headroom + kCheckerHeadroom;
        setrlimit(RLIMIT_AS, &limited);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit saved_{};
};

// A server's announced length takes no memory before the body arrives: 1.5 GB announced, 1000
// bytes sent, within an address space 256 MB above what the process maps, is a broken body.
TEST_F(TransportTest, AnAnnouncedLengthReservesOnlyWhatArrives) {
    TestReply liar;
    liar.generatedBytes = 1000;
    liar.length = TestReply::Length::Announced;
    liar.announcedLength = std::uint64_t{3} << 29;
    answer(liar);
    HttpResponse response;
    {
        AddressSpaceLimit limit(rlim_t{256} << 20);
        response = get("/body", std::uint64_t{2} << 30, 2000);
    }
    EXPECT_EQ(response.error, "connection interrupted while downloading");
    EXPECT_EQ(response.status, 0);
}

TEST_F(TransportTest, ACancelledExchangeEndsSoon) {
    TestReply stalled;
    stalled.body = "late";
    stalled.stallBeforeHeadersMs = 5000;
    answer(stalled);
    std::atomic<bool> cancel{false};
    HttpRequest request;
    request.url = server.url("/body");
    request.timeoutMs = 20000;
    request.cancel = &cancel;
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = client.send(request);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(response.error, "cancelled");
    EXPECT_EQ(response.status, 0);
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST_F(TransportTest, SlowButSteadyBodiesAreNotCut) {
    // Each pause is below the time-out, the whole transfer is well above it.
    TestReply reply;
    reply.generatedBytes = 30000;
    reply.stallAfterBytes = 10000;
    reply.stallMs = 250;
    answer(reply);
    const HttpResponse response = get("/body", 67108864, 400);
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.body.size(), 30000u);
}

TEST(HttpTlsTest, UntrustedOrMismatchedCertificatesFail) {
    for (const auto kind : {test::CertificateKind::Untrusted, test::CertificateKind::WrongHost}) {
        HttpsTestServer server(HttpsTestServer::Options{kind, true});
        server.route("GET", "/", [](const TestRequest&) { return TestReply::text(200, "secret"); });
        CurlHttpClient client(kAgent, false);
        HttpRequest request;
        request.url = server.url("/");
        const HttpResponse response = client.send(request);
        EXPECT_EQ(response.error, "TLS certificate validation failed for 127.0.0.1");
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(response.body, "");
        EXPECT_EQ(server.requestCount(), 0u);
    }
}

TEST(HttpConnectTest, RefusedConnectionIsReported) {
    CurlHttpClient client(kAgent, false);
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/";
    request.timeoutMs = 2000;
    EXPECT_EQ(client.send(request).error, "could not connect to 127.0.0.1");
}

TEST_F(TransportTest, HeadersAreSentInOrderWithNothingAdded) {
    server.route("POST", "/echo", [](const TestRequest& request) { return TestReply::text(201, request.body); });
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/echo");
    request.headers = {{"Zeta", "last"}, {"Alpha", "first"}, {"Middle", ""}};
    request.headers["Alpha"] = "replaced";
    request.body = std::string(2 << 20, 'b');  // large enough for an automatic "Expect"
    const HttpResponse response = client.send(request);
    ASSERT_EQ(response.error, "");
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, request.body);

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    std::vector<std::pair<std::string, std::string>> custom;
    for (const auto& header : received[0].headers)
        if (header.first != "Host" && header.first != "User-Agent" && header.first != "Content-Length")
            custom.push_back(header);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Alpha", "replaced"}, {"Middle", ""}, {"Zeta", "last"}};
    EXPECT_EQ(custom, expected);
    ASSERT_NE(received[0].header("User-Agent"), nullptr);
    EXPECT_EQ(*received[0].header("User-Agent"), kAgent);
    EXPECT_EQ(*received[0].header("Content-Length"), std::to_string(2 << 20));
}

TEST_F(TransportTest, MethodsAndBodiesGoOutUnchanged) {
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
        server.route(method, "/m", [](const TestRequest& request) {
            return TestReply::text(200, request.method + ":" + request.body);
        });
    }
    struct Case {
        const char* method;
        const char* body;
        const char* answer;
    };
    for (const Case& c : std::vector<Case>{{"GET", "", "GET:"}, {"POST", "", "POST:"}, {"POST", "{\"a\":1}", "POST:{\"a\":1}"},
                                           {"PUT", "data", "PUT:data"}, {"DELETE", "", "DELETE:"}, {"PATCH", "x", "PATCH:x"}}) {
        SCOPED_TRACE(c.method);
        HttpRequest request;
        request.method = c.method;
        request.url = server.url("/m");
        request.body = c.body;
        const HttpResponse response = client.send(request);
        EXPECT_EQ(response.error, "");
        EXPECT_EQ(response.body, c.answer);
    }
    HttpRequest head;
    head.method = "HEAD";
    head.url = server.url("/body");
    answer(TestReply::text(200, "not sent"));
    server.route("HEAD", "/body", [](const TestRequest&) { return TestReply::text(200, "not sent"); });
    const HttpResponse response = client.send(head);
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
}

TEST_F(TransportTest, UnsafeHeadersAndMethodsAreRefused) {
    struct Case {
        std::string name;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"X-Test", "a\r\nInjected: 1"}, {"X-Test", "a\nb"}, {"X-Test", std::string("a\0b", 3)},
        {"X\r\nInjected", "1"},       {"", "empty name"},   {"Bad:Name", "v"},
        {"Bad Name", "v"},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = server.url("/body");
        request.headers[c.name] = c.value;
        EXPECT_EQ(client.send(request).error, "invalid header") << c.name;
    }
    HttpRequest request;
    request.url = server.url("/body");
    request.method = "GET /other HTTP/1.1\r\nX:";
    EXPECT_EQ(client.send(request).error, "invalid request method");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TransportTest, RedirectsStayOnHttpsAndKeepAuthorizationAtHome) {
    HttpsTestServer other;
    other.route("GET", "/landing", [](const TestRequest&) { return TestReply::text(200, "elsewhere"); });
    HttpsTestServer plain(HttpsTestServer::Options{test::CertificateKind::Trusted, false});
    plain.route("GET", "/landing", [](const TestRequest&) { return TestReply::text(200, "plain"); });

    server.route("GET", "/a", [](const TestRequest&) { return TestReply::redirect(301, "/b"); });
    server.route("GET", "/b", [&](const TestRequest&) { return TestReply::redirect(302, server.url("/c")); });
    server.route("GET", "/c", [](const TestRequest&) { return TestReply::redirect(307, "c2?x=1"); });
    server.route("GET", "/c2", [](const TestRequest& request) { return TestReply::text(200, "home " + request.query); });
    server.route("GET", "/away", [&](const TestRequest&) { return TestReply::redirect(302, other.url("/landing")); });
    server.route("GET", "/away-by-name", [&](const TestRequest&) {
        return TestReply::redirect(302, "https://localhost:" + std::to_string(other.port()) + "/landing");
    });
    server.route("GET", "/insecure", [&](const TestRequest&) { return TestReply::redirect(302, plain.url("/landing")); });
    server.route("GET", "/loop", [](const TestRequest&) { return TestReply::redirect(302, "/loop"); });

    auto fetch = [&](const std::string& path) {
        HttpRequest request;
        request.url = server.url(path);
        request.headers["Authorization"] = "Bearer token123";
        return client.send(request);
    };

    HttpResponse response = fetch("/a");
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "home x=1");
    for (const auto& request : server.requests()) {
        ASSERT_NE(request.header("Authorization"), nullptr) << request.path;
        EXPECT_EQ(*request.header("Authorization"), "Bearer token123");
    }

    for (const char* path : {"/away", "/away-by-name"}) {
        response = fetch(path);
        EXPECT_EQ(response.error, "") << path;
        EXPECT_EQ(response.body, "elsewhere") << path;
    }
    ASSERT_EQ(other.requestCount(), 2u);
    for (const auto& request : other.requests()) EXPECT_EQ(request.header("Authorization"), nullptr);

    response = fetch("/insecure");
    EXPECT_EQ(response.error, "refusing non-HTTPS request to 127.0.0.1");
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(plain.requestCount(), 0u);

    // A plain loopback request allowed by the client may be sent on to https.
    plain.route("GET", "/up", [&](const TestRequest&) { return TestReply::redirect(302, server.url("/c2?up")); });
    CurlHttpClient insecure(kAgent, true);
    HttpRequest upward;
    upward.url = plain.url("/up");
    response = insecure.send(upward);
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.body, "home up");
    EXPECT_EQ(plain.requestCount(), 1u);

    server.clearRequests();
    response = fetch("/loop");
    EXPECT_NE(response.error, "");
    EXPECT_EQ(response.status, 0);
    EXPECT_LE(server.requestCount(), 11u);
}

TEST_F(TransportTest, AnOversizedHeaderLineIsAnErrorNotAnException) {
    TestReply reply = TestReply::text(200, "fine");
    reply.headers.emplace_back("X-Padding", std::string(200000, 'p'));
    answer(reply);
    HttpResponse response;
    ASSERT_NO_THROW(response = get("/body"));
    EXPECT_EQ(response.error, "invalid response from 127.0.0.1");
    EXPECT_EQ(response.status, 0);

    // The web API client passes the failure on as an error too.
    ApiConfig config;
    config.baseUrl = server.url();
    BrivelApi api(config, client);
    ASSERT_NO_THROW(response = api.call("GET", server.url("/body"), ""));
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.empty());
}

TEST_F(TransportTest, ARedirectWithoutATargetIsTheAnswer) {
    // Empty or blank Location: nothing is followed, the body is the server's and held to the limit.
    server.route("GET", "/empty", [](const TestRequest&) {
        TestReply reply = TestReply::redirect(302, "");
        reply.body = "no target for you";
        return reply;
    });
    server.route("GET", "/blank", [](const TestRequest&) {
        TestReply reply = TestReply::redirect(301, "   ");
        reply.body = "still nowhere";
        return reply;
    });
    server.route("GET", "/huge", [](const TestRequest&) {
        TestReply reply = TestReply::redirect(302, " ");
        reply.body.clear();
        reply.generatedBytes = std::uint64_t{1} << 30;
        reply.length = TestReply::Length::None;
        return reply;
    });
    HttpResponse response = get("/empty");
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.body, "no target for you");
    response = get("/blank");
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.status, 301);
    EXPECT_EQ(response.body, "still nowhere");
    response = get("/huge", 200000);
    EXPECT_EQ(response.error, "response too large");
    EXPECT_EQ(response.status, 0);
    EXPECT_LE(response.body.size(), 200000u);
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(TransportTest, SeveralThreadsSendAtOnce) {
    server.route("GET", "/echo/*", [](const TestRequest& request) {
        TestReply reply = TestReply::text(200, request.params[0]);
        reply.generatedBytes = 20000;
        return reply;
    });
    constexpr int kThreads = 8;
    constexpr int kEach = 4;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                HttpRequest request;
                request.url = server.url("/echo/" + tag);
                request.timeoutMs = 10000;
                const HttpResponse response = client.send(request);
                if (response.error.empty() && response.body.size() == tag.size() + 20000 &&
                    response.body.compare(0, tag.size(), tag) == 0)
                    ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kThreads * kEach);
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(TransportTest, FailuresSayWhatFailedAndHowFarTheExchangeGot) {
    TestReply stallBeforeHeaders;
    stallBeforeHeaders.stallBeforeHeadersMs = 5000;
    TestReply stallMidBody;
    stallMidBody.generatedBytes = 100000;
    stallMidBody.stallAfterBytes = 50000;
    stallMidBody.stallMs = 5000;
    TestReply closeMidBody;
    closeMidBody.generatedBytes = 100000;
    closeMidBody.closeAfterBytes = 40000;
    TestReply tooLarge;
    tooLarge.generatedBytes = 1000;
    tooLarge.length = TestReply::Length::Announced;
    tooLarge.announcedLength = 67108865;
    struct Case {
        const char* name;
        TestReply reply;
        std::string url;
        HttpFailure failure;
        HttpStage stage;
    };
    const std::vector<Case> cases = {
        {"stall before the head", stallBeforeHeaders, server.url("/body"), HttpFailure::Timeout, HttpStage::Waiting},
        {"stall in the body", stallMidBody, server.url("/body"), HttpFailure::Timeout, HttpStage::Reading},
        {"hang-up in the body", closeMidBody, server.url("/body"), HttpFailure::Interrupted, HttpStage::Reading},
        {"too large", tooLarge, server.url("/body"), HttpFailure::TooLarge, HttpStage::Reading},
        {"nothing listening", {}, "https://127.0.0.1:" + std::to_string(closedPort()) + "/", HttpFailure::Connect,
         HttpStage::Sending},
        {"user information", {}, "https://user@127.0.0.1/", HttpFailure::InvalidRequest, HttpStage::Sending},
        {"plain http", {}, "http://127.0.0.1/", HttpFailure::InvalidRequest, HttpStage::Sending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.reply);
        HttpRequest request;
        request.url = c.url;
        request.timeoutMs = 400;
        const HttpResponse response = client.send(request);
        EXPECT_NE(response.error, "");
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(response.failure, c.failure);
        EXPECT_EQ(response.failedStage, c.stage);
    }
    answer(TestReply::text(200, "fine"));
    const HttpResponse fine = get("/body");
    EXPECT_EQ(fine.failure, HttpFailure::None);

    HttpsTestServer untrusted(HttpsTestServer::Options{test::CertificateKind::Untrusted, true});
    HttpRequest request;
    request.url = untrusted.url("/");
    const HttpResponse response = client.send(request);
    EXPECT_EQ(response.failure, HttpFailure::Tls);
    EXPECT_EQ(response.failedStage, HttpStage::Sending);
}

TEST_F(TransportTest, ACancelFlagSaysHowFarTheExchangeGotOrSendsNothing) {
    TestReply stall;
    stall.generatedBytes = 100000;
    stall.stallAfterBytes = 30000;
    stall.stallMs = 10000;
    answer(stall);
    std::atomic<bool> cancel{false};
    HttpRequest request;
    request.url = server.url("/body");
    request.timeoutMs = 20000;
    request.cancel = &cancel;
    std::atomic<bool> reading{false};
    request.onProgress = [&](std::uint64_t, std::uint64_t) { reading = true; };
    std::thread canceller([&] {
        for (int i = 0; i < 500 && !reading; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = client.send(request);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(response.error, "cancelled");
    EXPECT_EQ(response.failure, HttpFailure::Cancelled);
    EXPECT_EQ(response.failedStage, HttpStage::Reading);
    EXPECT_EQ(response.status, 0);
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));

    // Already set: nothing reaches the server.
    server.clearRequests();
    const HttpResponse early = client.send(request);
    EXPECT_EQ(early.error, "cancelled");
    EXPECT_EQ(early.failure, HttpFailure::Cancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TransportTest, ASharedBodyGoesOutUncopiedWithUploadProgress) {
    server.route("POST", "/upload", [](const TestRequest& request) {
        return TestReply::text(200, std::to_string(request.body.size()) + ":" +
                                        std::to_string(std::hash<std::string>{}(request.body)));
    });
    std::string shared(3 << 20, '\0');
    for (std::size_t i = 0; i < shared.size(); ++i) shared[i] = static_cast<char>((i * 7) % 253);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/upload");
    request.body = "ignored when a shared body is set";
    request.sharedBody = &shared;
    request.onUploadProgress = [&](std::uint64_t sent, std::uint64_t total) { progress.emplace_back(sent, total); };
    const HttpResponse response = client.send(request);
    ASSERT_EQ(response.error, "");
    EXPECT_EQ(response.body, std::to_string(shared.size()) + ":" + std::to_string(std::hash<std::string>{}(shared)));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back().first, shared.size());
    for (const auto& entry : progress) EXPECT_EQ(entry.second, shared.size());

    // An exception from the callback ends the exchange and reaches the caller.
    request.onUploadProgress = [](std::uint64_t sent, std::uint64_t) {
        if (sent > 0) throw std::runtime_error("stop");
    };
    EXPECT_THROW(client.send(request), std::runtime_error);
}

}  // namespace
}  // namespace brivel
