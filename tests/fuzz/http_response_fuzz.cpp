// Answers from web servers as the platform transport reads them: a server on 127.0.0.1 answers
// every connection with the fuzzer's bytes (status line, header lines, body) and closes. Every
// proxy variable points at that server too, so a redirect never leaves this machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/CurlHttpClient.h"

namespace {

std::mutex answerMutex;
std::string answer;
int listener = -1;
int port = 0;

void serve() {
    for (;;) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        // Read the request's head (bounded), then answer and close.
        char buffer[4096];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        std::string reply;
        {
            std::lock_guard lock(answerMutex);
            reply = answer;
        }
        std::size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t put = send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<std::size_t>(put);
        }
        shutdown(connection, SHUT_WR);
        close(connection);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, proxy.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    std::thread(serve).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::lock_guard lock(answerMutex);
        answer.assign(reinterpret_cast<const char*>(data), size);
    }
    static brivel::CurlHttpClient client("BrivelFuzz/1.0", true);
    brivel::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/game";
    request.timeoutMs = 2000;
    request.maxResponseBytes = 1 << 20;
    const brivel::HttpResponse response = client.send(request);
    if (!response.error.empty() && response.status != 0) __builtin_trap();  // a failure has no status
    if (response.body.size() > request.maxResponseBytes) __builtin_trap();
    return 0;
}
