#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "studio/online/api/Http.h"
#include "support/http/HttpsTestServer.h"

namespace studio {
namespace {

using brivel::test::HttpsTestServer;
using brivel::test::TestReply;
using brivel::test::TestRequest;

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

// A loopback port that takes connections into its backlog and never says a word.
class SilentPort {
public:
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 8);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class StudioHttpTest : public ::testing::Test {
protected:
    HttpsTestServer server;

    void answer(TestReply reply) {
        server.route("GET", "/body", [reply](const TestRequest&) { return reply; });
    }
};

TEST(StudioHttpUrlTest, OnlyExactHttpsPrefixesAreAllowed) {
    struct Case {
        std::string url;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{{"https://example.test/", true},
                                           {"https://", true},
                                           {"http://example.test/", false},
                                           {"HTTPS://example.test/", false},
                                           {" https://example.test/", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.url);
        std::string error = "untouched";
        EXPECT_EQ(Http::isAllowedUrl(c.url, error), c.allowed);
        EXPECT_EQ(error, c.allowed ? "untouched" : "only https:// URLs are allowed: " + c.url);
    }
}

TEST_F(StudioHttpTest, RefusedUrlsSendNothing) {
    const std::string base = server.url();
    const std::string longQuery = base + "/q?" + std::string(1100, 'a');
    const std::string longPath = base + "/" + std::string(2047, 'p');
    const std::string longHost = "https://" + std::string(256, 'h') + ".test/";
    struct Case {
        std::string url;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1/", "only https:// URLs are allowed: http://127.0.0.1/"},
        {"HTTPS://127.0.0.1/", "only https:// URLs are allowed: HTTPS://127.0.0.1/"},
        {longQuery, "invalid URL: " + longQuery},
        {longPath, "invalid URL: " + longPath},
        {longHost, "invalid URL: " + longHost},
        {"https://user:secret@127.0.0.1/", "invalid URL: https://user:secret@127.0.0.1/"},
        {"https://127.0.0.1:99999/", "invalid URL: https://127.0.0.1:99999/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        const HttpResponse response = Http::request("GET", c.url, {}, {}, 2000);
        EXPECT_EQ(response.error, c.error);
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(response.body, "");
    }
    EXPECT_EQ(server.requestCount(), 0u);

    // Just inside the buffers, the request goes out.
    const HttpResponse fits =
        Http::request("GET", base + "/" + std::string(2046, 'p') + "?" + std::string(1022, 'q'), {}, {}, 5000);
    EXPECT_EQ(fits.error, "");
    EXPECT_EQ(fits.status, 404);
}

TEST_F(StudioHttpTest, FixedHeadersComeFirstAndBodiesGoOutAsGiven) {
    server.route("POST", "/echo", [](const TestRequest&) { return TestReply::text(201, "made"); });
    server.route("GET", "/echo", [](const TestRequest&) { return TestReply::text(200, "read"); });
    // Inserted out of order: they go out in ascending order of names, after the fixed Accept.
    std::map<std::string, std::string> headers;
    headers["Content-Type"] = "application/json";
    headers["X-Brivel-Sha256"] = "abc";
    headers["Authorization"] = "Bearer t";
    HttpResponse response = Http::request("POST", server.url("/echo"), headers, "{\"a\":1}", 5000);
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "made");
    response = Http::request("GET", server.url("/echo"), {}, {}, 5000);
    EXPECT_EQ(response.body, "read");
    response = Http::request("POST", server.url("/echo"), {{"Accept", "text/plain"}}, {}, 5000);
    EXPECT_EQ(response.status, 201);

    const std::vector<TestRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    std::vector<std::string> names;
    for (const auto& [name, value] : sent[0].headers)
        if (name != "Host" && name != "Content-Length" && name != "User-Agent") names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Authorization", "Content-Type", "X-Brivel-Sha256"}));
    EXPECT_EQ(*sent[0].header("Accept"), "application/json");
    EXPECT_EQ(*sent[0].header("User-Agent"), "BrivelStudio/1.0.0");
    EXPECT_EQ(*sent[0].header("Content-Length"), "7");
    EXPECT_EQ(sent[0].body, "{\"a\":1}");
    // No body: nothing announced for a GET, a zero length for a POST.
    EXPECT_EQ(sent[1].header("Content-Length"), nullptr);
    EXPECT_EQ(sent[1].header("Content-Type"), nullptr);
    EXPECT_EQ(sent[1].header("Authorization"), nullptr);
    EXPECT_EQ(*sent[2].header("Content-Length"), "0");
    // A caller's Accept is sent as well as the fixed one.
    EXPECT_EQ(*sent[2].header("Accept"), "application/json, text/plain");
}

TEST(StudioHttpErrorTest, ErrorMessagesPreferTheTransportThenTheAnswersError) {
    struct Case {
        HttpResponse response;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{0, R"({"error":"ignored"})", "send failed (error 12029): cannot connect to the server"},
         "send failed (error 12029): cannot connect to the server"},
        {{404, R"({"error":"no such game"})", ""}, "no such game (HTTP 404)"},
        {{400, R"({"error":"bad","detail":1})", ""}, "bad (HTTP 400)"},
        {{404, R"({"error":5})", ""}, "HTTP 404"},
        {{404, "<html>Not Found</html>", ""}, "HTTP 404"},
        {{500, "", ""}, "HTTP 500"},
        {{409, R"(["error"])", ""}, "HTTP 409"},
        {{400, "{\"error\":\"x\"} // comment", ""}, "HTTP 400"},
        {{503, "{\"message\":\"down\"}", ""}, "HTTP 503"},
    };
    for (const Case& c : cases) EXPECT_EQ(Http::errorMessage(c.response), c.text) << c.response.body;
}

TEST_F(StudioHttpTest, SlowDeadAndBrokenServersFailWithTheStepThatFailed) {
    TestReply slow;
    slow.body = "late";
    slow.stallBeforeHeadersMs = 5000;
    TestReply stallInBody;
    stallInBody.generatedBytes = 100000;
    stallInBody.stallAfterBytes = 40000;
    stallInBody.stallMs = 5000;
    TestReply hangUp;
    hangUp.generatedBytes = 100000;
    hangUp.closeAfterBytes = 30000;
    TestReply tooLarge;
    tooLarge.generatedBytes = 100;
    tooLarge.length = TestReply::Length::Announced;
    tooLarge.announcedLength = Http::kMaxResponseBytes + 1;
    // Exactly the limit is not too large: this answer fails only because the server stops short.
    TestReply atTheLimit = tooLarge;
    atTheLimit.announcedLength = Http::kMaxResponseBytes;
    atTheLimit.closeAfterBytes = 100;
    SilentPort silent;

    struct Case {
        const char* name;
        TestReply reply;
        std::string url;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"slow server", slow, server.url("/body"), "receive failed (error 12002): the request timed out"},
        {"stall in the body", stallInBody, server.url("/body"), "read failed (error 12002): the request timed out"},
        {"hang-up in the body", hangUp, server.url("/body"), "read failed (error 12030)"},
        {"announced beyond the limit", tooLarge, server.url("/body"), "response too large"},
        {"announced at the limit", atTheLimit, server.url("/body"), "read failed (error 12030)"},
        {"nothing listening", {}, "https://127.0.0.1:" + std::to_string(closedPort()) + "/",
         "send failed (error 12029): cannot connect to the server"},
        {"no handshake", {}, "https://127.0.0.1:" + std::to_string(silent.port()) + "/",
         "send failed (error 12002): the request timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.reply);
        const auto start = std::chrono::steady_clock::now();
        const HttpResponse response = Http::request("GET", c.url, {}, {}, 400);
        EXPECT_EQ(response.error, c.error);
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(Http::errorMessage(response), c.error);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }

    HttpsTestServer untrusted(HttpsTestServer::Options{brivel::test::CertificateKind::Untrusted, true});
    const HttpResponse response = Http::request("GET", untrusted.url("/"), {}, {}, 2000);
    EXPECT_EQ(response.error, "send failed (error 12175): the server's TLS certificate is not valid for this host");
    EXPECT_EQ(untrusted.requestCount(), 0u);
}

TEST_F(StudioHttpTest, AbortingEndsRunningRequestsAndRefusesNewOnes) {
    TestReply slow;
    slow.stallBeforeHeadersMs = 10000;
    answer(slow);
    HttpResponse running;
    std::thread request([&] { running = Http::request("GET", server.url("/body"), {}, {}, 20000); });
    for (int i = 0; i < 500 && server.requestCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = std::chrono::steady_clock::now();
    Http::setAborting(true);
    request.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(running.error, "receive failed (error 12017)");
    EXPECT_EQ(running.status, 0);

    server.clearRequests();
    const HttpResponse refused = Http::request("GET", server.url("/body"), {}, {}, 20000);
    EXPECT_EQ(refused.error, "send failed (error 12017)");
    EXPECT_EQ(server.requestCount(), 0u);

    Http::setAborting(false);
    answer(TestReply::text(200, "back"));
    EXPECT_EQ(Http::request("GET", server.url("/body"), {}, {}, 5000).body, "back");
}

TEST_F(StudioHttpTest, ProgressCountsBothDirections) {
    server.route("POST", "/upload", [](const TestRequest& request) {
        TestReply reply = TestReply::text(200, "");
        reply.generatedBytes = request.body.size() / 2;
        return reply;
    });
    const std::string body(2 << 20, 'z');
    std::vector<std::uint64_t> sent, received;
    std::uint64_t sendTotal = 0, receiveTotal = 0;
    const HttpResponse response = Http::request(
        "POST", server.url("/upload"), {}, body, 5000,
        [&](std::uint64_t out, std::uint64_t outTotal, std::uint64_t in, std::uint64_t inTotal) {
            sent.push_back(out);
            received.push_back(in);
            sendTotal = outTotal;
            receiveTotal = inTotal;
        });
    ASSERT_EQ(response.error, "");
    EXPECT_EQ(response.body.size(), body.size() / 2);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_EQ(sent.back(), body.size());
    EXPECT_EQ(sendTotal, body.size());
    EXPECT_EQ(received.back(), body.size() / 2);
    EXPECT_EQ(receiveTotal, body.size() / 2);
}

}  // namespace
}  // namespace studio
