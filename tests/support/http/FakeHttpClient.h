#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/HttpClient.h"

namespace brivel::test {

// A transport that records every request and plays scripted answers: queued responses first,
// then the handler, then an error response "no scripted response". Thread-safe.
class FakeHttpClient final : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request) override;

    void push(HttpResponse response);
    void pushJson(int status, std::string body);
    void setHandler(std::function<HttpResponse(const HttpRequest&)> handler);

    // Copies of every request sent, progress callbacks included.
    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;
    HttpRequest lastRequest() const;  // a default request when none was sent

private:
    mutable std::mutex mutex_;
    std::deque<HttpResponse> queued_;
    std::function<HttpResponse(const HttpRequest&)> handler_;
    std::vector<HttpRequest> requests_;
};

}  // namespace brivel::test
