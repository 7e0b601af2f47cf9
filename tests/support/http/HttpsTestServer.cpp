#include "support/http/HttpsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brivel::test {
namespace {

constexpr std::size_t kMaxHeaderBytes = 65536;
constexpr std::size_t kMaxRequestBody = 64u << 20;
constexpr std::size_t kChunkBytes = 65536;
constexpr int kSocketTimeoutSeconds = 10;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool matchRoute(std::string_view pattern, std::string_view path, std::vector<std::string>& params) {
    const auto want = segments(pattern);
    const auto have = segments(path);
    params.clear();
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] == "**" && i + 1 == want.size()) {
            if (i >= have.size()) return false;
            std::string rest;
            for (std::size_t j = i; j < have.size(); ++j) rest += (j > i ? "/" : "") + std::string(have[j]);
            params.push_back(std::move(rest));
            return true;
        }
        if (i >= have.size()) return false;
        if (want[i] == "*") {
            params.emplace_back(have[i]);
        } else if (want[i] != have[i]) {
            return false;
        }
    }
    return want.size() == have.size();
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// The generated pattern, long enough that any chunk is one copy from some offset.
const std::array<char, 251 + kChunkBytes>& patternTable() {
    static const auto table = [] {
        std::array<char, 251 + kChunkBytes> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(generatedByte(i));
        return bytes;
    }();
    return table;
}

struct SslCtxDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

SSL_CTX* makeContext(CertificateKind kind) {
    const TestCredentials credentials = makeTestCredentials(kind);
    std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx) throw std::runtime_error("test server: no TLS context");
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    BIO* certBio = BIO_new_mem_buf(credentials.certificatePem.data(), static_cast<int>(credentials.certificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(credentials.privateKeyPem.data(), static_cast<int>(credentials.privateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool ok = cert && key && SSL_CTX_use_certificate(ctx.get(), cert) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx.get(), key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("test server: cannot load the certificate");
    return ctx.release();
}

}  // namespace

const std::string* TestRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoreCase(key, name)) return &value;
    return nullptr;
}

TestReply TestReply::text(int status, std::string body) {
    TestReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "text/plain"}};
    reply.body = std::move(body);
    return reply;
}

TestReply TestReply::json(int status, std::string body) {
    TestReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = std::move(body);
    return reply;
}

TestReply TestReply::redirect(int status, std::string location) {
    TestReply reply;
    reply.status = status;
    reply.headers = {{"Location", std::move(location)}};
    reply.body = "moved";
    return reply;
}

struct HttpsTestServer::State {
    struct Route {
        std::string method;
        std::string pattern;
        TestHandler handler;
    };
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    Options options;
    std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx;
    int listenFd = -1;
    int wakeFd = -1;
    int port = 0;
    std::thread acceptThread;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<Route> routes;
    std::vector<TestRequest> received;
    std::list<Connection> connections;

    void acceptLoop();
    void serve(Connection& connection);
    bool pause(int milliseconds);
    TestReply answer(TestRequest& request);
};

namespace {

// One connection's byte stream, with or without TLS.
class Stream {
public:
    Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

    long read(char* data, std::size_t size) {
        if (ssl_) {
            const int got = SSL_read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
            return got > 0 ? got : -1;
        }
        const ssize_t got = recv(fd_, data, size, 0);
        return got > 0 ? got : -1;
    }

    bool write(const char* data, std::size_t size) {
        while (size > 0) {
            long sent;
            if (ssl_) {
                sent = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
            } else {
                sent = ::send(fd_, data, size, MSG_NOSIGNAL);
            }
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    bool write(std::string_view text) { return write(text.data(), text.size()); }

private:
    int fd_;
    SSL* ssl_;
};

// Reads one request; false when the peer sent nothing usable.
bool readRequest(Stream& stream, TestRequest& request) {
    std::string data;
    std::size_t headerEnd = std::string::npos;
    char buffer[16384];
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHeaderBytes) return false;
        const long got = stream.read(buffer, sizeof buffer);
        if (got <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    std::string_view head(data.data(), headerEnd);
    const std::size_t lineEnd = std::min(head.find("\r\n"), head.size());
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return false;
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? "" : request.target.substr(question + 1);

    std::size_t position = lineEnd + 2;
    while (position < head.size()) {
        const std::size_t end = std::min(head.find("\r\n", position), head.size());
        const std::string_view line = head.substr(position, end - position);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
        position = end + 2;
    }

    std::size_t length = 0;
    if (const std::string* value = request.header("Content-Length")) {
        const auto [end, failure] = std::from_chars(value->data(), value->data() + value->size(), length);
        if (failure != std::errc() || end != value->data() + value->size()) return false;
    }
    if (length > kMaxRequestBody) return false;
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        const long got = stream.read(buffer, std::min(sizeof buffer, length - request.body.size()));
        if (got <= 0) return false;
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    request.body.resize(length);
    return true;
}

}  // namespace

bool HttpsTestServer::State::pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping; });
}

TestReply HttpsTestServer::State::answer(TestRequest& request) {
    TestHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(request);
        for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
            if (route->method == request.method && matchRoute(route->pattern, request.path, request.params)) {
                handler = route->handler;
                break;
            }
        }
    }
    if (!handler) return TestReply::json(404, R"({"error":"not found"})");
    try {
        return handler(request);
    } catch (const std::exception& error) {
        return TestReply::text(500, error.what());
    }
}

void HttpsTestServer::State::serve(Connection& connection) {
    const int fd = connection.fd;
    timeval timeout{kSocketTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    SSL* ssl = nullptr;
    bool orderly = false;
    [&] {
        if (options.tls) {
            ssl = SSL_new(ctx.get());
            if (!ssl || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) return;
        }
        Stream stream(fd, ssl);
        TestRequest request;
        if (!readRequest(stream, request)) return;
        const TestReply reply = answer(request);

        if (reply.stallBeforeHeadersMs > 0 && !pause(reply.stallBeforeHeadersMs)) return;
        const std::uint64_t total = reply.body.size() + reply.generatedBytes;
        const bool sendsBody = request.method != "HEAD" && reply.status != 204 && reply.status != 304;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        switch (reply.length) {
            case TestReply::Length::Exact:
                if (reply.status != 204 && reply.status != 304) head += "Content-Length: " + std::to_string(total) + "\r\n";
                break;
            case TestReply::Length::Announced:
                head += "Content-Length: " + std::to_string(reply.announcedLength) + "\r\n";
                break;
            case TestReply::Length::Chunked:
                if (sendsBody) head += "Transfer-Encoding: chunked\r\n";
                break;
            case TestReply::Length::None:
                break;
        }
        head += "Connection: close\r\n\r\n";
        if (!stream.write(head)) return;

        if (sendsBody) {
            const bool chunked = reply.length == TestReply::Length::Chunked;
            std::uint64_t sent = 0;
            bool stalled = false;
            while (sent < total) {
                if (sent >= reply.closeAfterBytes) return;  // hang up without closing TLS
                if (!stalled && sent >= reply.stallAfterBytes) {
                    stalled = true;
                    if (!pause(reply.stallMs)) return;
                }
                std::uint64_t limit = std::min<std::uint64_t>(kChunkBytes, total - sent);
                if (reply.closeAfterBytes > sent) limit = std::min(limit, reply.closeAfterBytes - sent);
                if (!stalled && reply.stallAfterBytes > sent) limit = std::min(limit, reply.stallAfterBytes - sent);
                const std::size_t size = static_cast<std::size_t>(limit);
                const char* data;
                if (sent < reply.body.size()) {
                    data = reply.body.data() + sent;
                    const std::size_t fromBody = std::min<std::size_t>(size, reply.body.size() - static_cast<std::size_t>(sent));
                    if (chunked) {
                        char prefix[32];
                        std::snprintf(prefix, sizeof prefix, "%zx\r\n", fromBody);
                        if (!stream.write(prefix) || !stream.write(data, fromBody) || !stream.write("\r\n")) return;
                    } else if (!stream.write(data, fromBody)) {
                        return;
                    }
                    sent += fromBody;
                    continue;
                }
                const std::uint64_t generatedIndex = sent - reply.body.size();
                data = patternTable().data() + generatedIndex % 251;
                if (chunked) {
                    char prefix[32];
                    std::snprintf(prefix, sizeof prefix, "%zx\r\n", size);
                    if (!stream.write(prefix) || !stream.write(data, size) || !stream.write("\r\n")) return;
                } else if (!stream.write(data, size)) {
                    return;
                }
                sent += size;
            }
            if (chunked && !stream.write("0\r\n\r\n")) return;
        }
        orderly = true;
    }();

    if (ssl) {
        if (orderly) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        connection.fd = -1;
    }
    connection.done = true;
}

void HttpsTestServer::State::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        ::poll(fds, 2, 1000);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
            // Join the connections that ended, so long runs do not pile up threads.
            for (auto it = connections.begin(); it != connections.end();) {
                if (it->done) {
                    it->thread.join();
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        Connection& connection = connections.emplace_back();
        connection.fd = fd;
        connection.thread = std::thread([this, &connection] { serve(connection); });
    }
}

HttpsTestServer::HttpsTestServer() : HttpsTestServer(Options{}) {}

HttpsTestServer::HttpsTestServer(Options options) : state_(std::make_unique<State>()) {
    std::signal(SIGPIPE, SIG_IGN);
    trustTestAuthority();
    // Loopback requests must not go through a proxy the environment may name.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* current = std::getenv(name);
        if (!current || std::string_view(current) != "127.0.0.1,localhost") setenv(name, "127.0.0.1,localhost", 1);
    }
    State& state = *state_;
    state.options = options;
    if (options.tls) state.ctx.reset(makeContext(options.certificate));

    state.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    state.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.listenFd < 0 || state.wakeFd < 0) throw std::runtime_error("test server: no socket");
    const int one = 1;
    setsockopt(state.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(state.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state.listenFd, 64) != 0) {
        throw std::runtime_error(std::string("test server: cannot listen: ") + std::strerror(errno));
    }
    socklen_t size = sizeof address;
    ::getsockname(state.listenFd, reinterpret_cast<sockaddr*>(&address), &size);
    state.port = ntohs(address.sin_port);
    state.acceptThread = std::thread([&state] { state.acceptLoop(); });
}

HttpsTestServer::~HttpsTestServer() {
    stop();
    if (state_->listenFd >= 0) ::close(state_->listenFd);
    if (state_->wakeFd >= 0) ::close(state_->wakeFd);
}

void HttpsTestServer::stop() {
    State& state = *state_;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.stopping) return;
        state.stopping = true;
        for (auto& connection : state.connections)
            if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
    }
    state.wake.notify_all();
    const std::uint64_t signal = 1;
    [[maybe_unused]] const ssize_t written = ::write(state.wakeFd, &signal, sizeof signal);
    if (state.acceptThread.joinable()) state.acceptThread.join();
    for (auto& connection : state.connections)
        if (connection.thread.joinable()) connection.thread.join();
    state.connections.clear();
}

int HttpsTestServer::port() const { return state_->port; }

std::string HttpsTestServer::url(std::string_view path) const {
    return std::string(state_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port) +
           std::string(path);
}

void HttpsTestServer::route(std::string method, std::string pattern, TestHandler handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->routes.push_back({std::move(method), std::move(pattern), std::move(handler)});
}

std::vector<TestRequest> HttpsTestServer::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->received;
}

std::size_t HttpsTestServer::requestCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->received.size();
}

void HttpsTestServer::clearRequests() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->received.clear();
}

}  // namespace brivel::test
