#include "studio/online/api/Http.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/CurlHttpClient.h"
#include "platform/HttpUrl.h"
#include "studio/online/api/ApiJson.h"

namespace studio {
namespace {

// The parts of a URL must fit the buffers the request was designed around (with room for a
// terminating character): host name, path, and query with its "?".
constexpr std::size_t kHostBuffer = 256;
constexpr std::size_t kPathBuffer = 2048;
constexpr std::size_t kQueryBuffer = 1024;

// The failure codes the studio's texts use, and their plain-language suffixes.
constexpr unsigned kTimedOut = 12002;
constexpr unsigned kInternalError = 12004;
constexpr unsigned kNameNotResolved = 12007;
constexpr unsigned kCancelled = 12017;
constexpr unsigned kCannotConnect = 12029;
constexpr unsigned kConnectionError = 12030;
constexpr unsigned kInvalidServerResponse = 12152;
constexpr unsigned kRedirectFailed = 12156;
constexpr unsigned kSecureFailure = 12175;

std::atomic<bool> gAborting{false};

brivel::CurlHttpClient& transport() {
    static brivel::CurlHttpClient client(Http::kUserAgent, false);
    return client;
}

// True when the URL parses as the transport reads it and its parts fit their buffers.
bool fitsUrlBuffers(const std::string& url) {
    brivel::HttpUrl parsed;
    if (!brivel::parseHttpUrl(url, parsed) || parsed.hasUserInfo) return false;
    if (parsed.writtenHost.size() >= kHostBuffer) return false;
    const std::size_t authority = url.find("://");
    const std::size_t pathStart = url.find_first_of("/?#", authority == std::string::npos ? 0 : authority + 3);
    if (pathStart == std::string::npos) return true;
    const std::size_t queryStart = std::min(url.find_first_of("?#", pathStart), url.size());
    return queryStart - pathStart < kPathBuffer && url.size() - queryStart < kQueryBuffer;
}

std::string stepFailure(const char* step, unsigned code) {
    std::string text = std::string(step) + " failed (error " + std::to_string(code) + ")";
    switch (code) {
        case kTimedOut: return text + ": the request timed out";
        case kNameNotResolved: return text + ": the host name could not be resolved";
        case kCannotConnect: return text + ": cannot connect to the server";
        case kSecureFailure: return text + ": the server's TLS certificate is not valid for this host";
        default: return text;
    }
}

// The studio's sentence for a failed exchange: the step that failed and why.
std::string describeFailure(const brivel::HttpResponse& response, const std::string& url) {
    using brivel::HttpFailure;
    unsigned code = kInternalError;
    switch (response.failure) {
        case HttpFailure::None: return response.error;
        case HttpFailure::InvalidRequest: return response.error == "invalid URL" ? "invalid URL: " + url : response.error;
        case HttpFailure::TooLarge: return "response too large";
        case HttpFailure::Unavailable: return response.error;
        case HttpFailure::Timeout: code = kTimedOut; break;
        case HttpFailure::Resolve: code = kNameNotResolved; break;
        case HttpFailure::Connect: code = kCannotConnect; break;
        case HttpFailure::Tls: code = kSecureFailure; break;
        case HttpFailure::Interrupted: code = kConnectionError; break;
        case HttpFailure::InvalidResponse: code = kInvalidServerResponse; break;
        case HttpFailure::Redirect: code = kRedirectFailed; break;
        case HttpFailure::Cancelled: code = kCancelled; break;
        case HttpFailure::Other: code = kInternalError; break;
    }
    switch (response.failedStage) {
        case brivel::HttpStage::Sending: return stepFailure("send", code);
        case brivel::HttpStage::Waiting: return stepFailure("receive", code);
        case brivel::HttpStage::Reading: return stepFailure("read", code);
    }
    return stepFailure("send", code);
}

}  // namespace

bool Http::isAllowedUrl(const std::string& url, std::string& error) {
    if (url.compare(0, 8, "https://") == 0) return true;
    error = "only https:// URLs are allowed: " + url;
    return false;
}

HttpResponse Http::request(const std::string& method, const std::string& url,
                           const std::map<std::string, std::string>& headers, const std::string& body,
                           int timeoutMs) {
    return request(method, url, headers, body, timeoutMs, HttpProgress());
}

HttpResponse Http::request(const std::string& method, const std::string& url,
                           const std::map<std::string, std::string>& headers, const std::string& body, int timeoutMs,
                           const HttpProgress& progress) {
    HttpResponse result;
    if (!isAllowedUrl(url, result.error)) return result;
    if (!fitsUrlBuffers(url)) {
        result.error = "invalid URL: " + url;
        return result;
    }

    brivel::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = headers;
    // The fixed Accept comes first; a caller's own Accept is sent as well, folded into the one
    // field as HTTP allows for repeated fields.
    const auto accept = headers.find("Accept");
    request.headers["Accept"] =
        accept == headers.end() ? std::string("application/json") : "application/json, " + accept->second;
    request.sharedBody = &body;
    request.timeoutMs = timeoutMs;
    request.maxResponseBytes = kMaxResponseBytes;
    request.cancel = &gAborting;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t receiveTotal = 0;
    if (progress) {
        request.onUploadProgress = [&](std::uint64_t bytes, std::uint64_t) {
            sent = bytes;
            progress(sent, body.size(), received, receiveTotal);
        };
        request.onProgress = [&](std::uint64_t bytes, std::uint64_t total) {
            received = bytes;
            receiveTotal = total;
            progress(sent, body.size(), received, receiveTotal);
        };
    }
    brivel::HttpResponse answer = transport().send(request);
    result.status = answer.status;
    result.body = std::move(answer.body);
    if (!answer.error.empty()) result.error = describeFailure(answer, url);
    return result;
}

std::string Http::errorMessage(const HttpResponse& response) {
    if (!response.error.empty()) return response.error;
    nlohmann::json document;
    if (api::parseJson(response.body, document) && document.is_object()) {
        const auto error = document.find("error");
        if (error != document.end() && error->is_string())
            return error->get<std::string>() + " (HTTP " + std::to_string(response.status) + ")";
    }
    return "HTTP " + std::to_string(response.status);
}

void Http::setAborting(bool aborting) { gAborting.store(aborting); }

}  // namespace studio
