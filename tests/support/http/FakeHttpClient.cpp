#include "support/http/FakeHttpClient.h"

namespace brivel::test {

HttpResponse FakeHttpClient::send(const HttpRequest& request) {
    std::function<HttpResponse(const HttpRequest&)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        if (!queued_.empty()) {
            HttpResponse response = std::move(queued_.front());
            queued_.pop_front();
            return response;
        }
        handler = handler_;
    }
    if (handler) return handler(request);
    HttpResponse response;
    response.error = "no scripted response";
    return response;
}

void FakeHttpClient::push(HttpResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(std::move(response));
}

void FakeHttpClient::pushJson(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    push(std::move(response));
}

void FakeHttpClient::setHandler(std::function<HttpResponse(const HttpRequest&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t FakeHttpClient::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

HttpRequest FakeHttpClient::lastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.empty() ? HttpRequest{} : requests_.back();
}

}  // namespace brivel::test
