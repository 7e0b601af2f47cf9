#include "platform/CurlHttpClient.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "platform/HttpUrl.h"

namespace brivel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kReadBufferBytes = 65536;
constexpr long kMaxRedirects = 10;
constexpr int kLongestPollMs = 250;
// How often a request with a cancel flag looks at it while waiting.
constexpr int kCancelPollMs = 50;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool startLibrary() {
    // Thread-safe in this library version; done once for the process and never undone.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return started;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool isTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isSafeHeaderValue(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool hasHeader(const HttpRequest& request, std::string_view name) {
    for (const auto& entry : request.headers)
        if (equalsIgnoreCase(entry.first, name)) return true;
    return false;
}

// State of one exchange, shared with the library's callbacks.
struct Transfer {
    Transfer(const HttpRequest& sent, const std::string& sentBody, HttpResponse& answer, CURL* handle)
        : request(sent), body(sentBody), response(answer), easy(handle) {}

    const HttpRequest& request;
    const std::string& body;  // what goes out: the request's own body or its shared one
    HttpResponse& response;
    CURL* easy;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUploaded = 0;
    std::uint64_t announced = 0;
    bool blockHasLocation = false;
    bool blockHasLength = false;
    bool blockIsChunked = false;
    bool closeNotified = false;
    bool headSeen = false;  // a line of some answer's head has arrived
    bool inBody = false;  // the final answer's headers are complete
    bool tooLarge = false;
    std::exception_ptr failure;
};

// The final answer's headers are complete: checks the announced length against the limit.
// False when the exchange must end.
bool beginBody(Transfer& transfer) {
    transfer.inBody = true;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    transfer.announced = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    if (transfer.announced > transfer.request.maxResponseBytes) {
        transfer.tooLarge = true;
        return false;  // refuse before reading any of the body
    }
    // An announced length is only the server's word: it reserves at most 16 MB, and the body grows
    // with what arrives (a few header bytes must not take gigabytes).
    constexpr std::uint64_t kReserveAtMost = std::uint64_t{16} << 20;
    try {
        if (transfer.announced > 0) transfer.response.body.reserve(std::min(transfer.announced, kReserveAtMost));
    } catch (...) {
        transfer.failure = std::current_exception();
        return false;
    }
    return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer.lastActivity = Clock::now();
    std::string_view line(data, bytes);
    transfer.headSeen = true;
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        transfer.blockHasLocation = transfer.blockHasLength = transfer.blockIsChunked = false;
        // Only this answer's connection may vouch for its end: forget a redirect's close notice.
        transfer.closeNotified = false;
        return bytes;
    }
    if (line.size() >= 15 && equalsIgnoreCase(line.substr(0, 15), "content-length:")) {
        transfer.blockHasLength = true;
        return bytes;
    }
    if (line.size() >= 18 && equalsIgnoreCase(line.substr(0, 18), "transfer-encoding:")) {
        transfer.blockIsChunked = true;
        return bytes;
    }
    if (line.size() >= 9 && equalsIgnoreCase(line.substr(0, 9), "location:")) {
        // The library ignores a Location with nothing but blanks in it and follows no redirect.
        const std::string_view value = line.substr(9);
        if (value.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos) transfer.blockHasLocation = true;
        return bytes;
    }
    if (line != "\r\n" && line != "\n") return bytes;

    // End of one header block: an interim answer, a redirect being followed, or the final answer.
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return bytes;
    if (status >= 300 && status < 400 && status != 304 && transfer.blockHasLocation) return bytes;
    return beginBody(transfer) ? bytes : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer.lastActivity = Clock::now();
    // The library never hands over the body of a redirect it follows: whatever arrives here
    // belongs to the answer, and is held to the limit.
    if (!transfer.inBody && !beginBody(transfer)) return 0;
    std::string& body = transfer.response.body;
    if (bytes > transfer.request.maxResponseBytes - body.size()) {
        transfer.tooLarge = true;
        return 0;
    }
    try {
        body.append(data, bytes);
        if (transfer.request.onProgress) transfer.request.onProgress(body.size(), transfer.announced);
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
    return bytes;
}


int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (uploaded != transfer.lastUploaded) {
        transfer.lastUploaded = uploaded;
        transfer.lastActivity = Clock::now();
        if (transfer.request.onUploadProgress) {
            try {
                transfer.request.onUploadProgress(static_cast<std::uint64_t>(uploaded), transfer.body.size());
            } catch (...) {
                transfer.failure = std::current_exception();
                return 1;  // ends the exchange; the exception reaches the caller
            }
        }
    }
    return 0;
}

// How far the exchange got: the answer's body, its head, or still the request.
HttpStage stageOf(const Transfer& transfer) {
    if (transfer.inBody) return HttpStage::Reading;
    if (transfer.headSeen) return HttpStage::Waiting;
    curl_off_t started = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_PRETRANSFER_TIME_T, &started);
    const bool bodyOut = static_cast<std::uint64_t>(transfer.lastUploaded) >= transfer.body.size();
    return started > 0 && bodyOut ? HttpStage::Waiting : HttpStage::Sending;
}

// Index of the transfer in the TLS context's extra data.
int transferIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

void onTlsInfo(const SSL* ssl, int where, int value) {
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value & 0xff) != SSL_AD_CLOSE_NOTIFY) return;
    if (auto* transfer = static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), transferIndex())))
        transfer->closeNotified = true;
}

// Watches for the server's close notice: a body that ends with the connection is only complete
// when the server said so, not when someone on the way cut the connection.
CURLcode onTlsContext(CURL*, void* context, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(context);
    if (SSL_CTX_set_ex_data(ctx, transferIndex(), user) != 1) return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set_info_callback(ctx, onTlsInfo);
    return CURLE_OK;
}

bool isTlsFailure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
            return true;
        default:
            return false;
    }
}

// The host of the URL a refused redirect pointed at, or empty.
std::string redirectHost(CURL* easy) {
    char* target = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) {
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &target) != CURLE_OK || !target) return {};
    }
    HttpUrl url;
    return parseHttpUrl(target, url) ? url.host : std::string();
}

HttpFailure failureKind(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::Timeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailure::Resolve;
        case CURLE_COULDNT_CONNECT:
            return HttpFailure::Connect;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpFailure::Redirect;
        case CURLE_OUT_OF_MEMORY:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING:
            return HttpFailure::InvalidResponse;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return HttpFailure::Interrupted;
        default:
            return isTlsFailure(code) ? HttpFailure::Tls : HttpFailure::Other;
    }
}

std::string failureText(CURLcode code, const std::string& host, CURL* easy) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return "request to " + host + " timed out";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "could not resolve " + host;
        case CURLE_COULDNT_CONNECT:
            return "could not connect to " + host;
        case CURLE_OUT_OF_MEMORY:
            // Also what the library reports for a header line beyond its limit, which is the
            // server's doing, not ours.
            return "invalid response from " + host;
        case CURLE_UNSUPPORTED_PROTOCOL: {
            // A redirect to anything but https.
            const std::string target = redirectHost(easy);
            return "refusing non-HTTPS request to " + (target.empty() ? host : target);
        }
        default:
            break;
    }
    if (isTlsFailure(code)) return "TLS certificate validation failed for " + host;
    return "request to " + host + " failed (error " + std::to_string(static_cast<int>(code)) + ")";
}

void fail(HttpResponse& response, std::string text, HttpFailure failure,
          HttpStage stage = HttpStage::Sending) {
    response.status = 0;
    response.error = std::move(text);
    response.failure = failure;
    response.failedStage = stage;
}

bool cancelRequested(const HttpRequest& request) {
    return request.cancel && request.cancel->load(std::memory_order_relaxed);
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::string userAgent, bool allowInsecureLocalhost)
    : userAgent_(std::move(userAgent)),
      allowInsecureLocalhost_(allowInsecureLocalhost),
      available_(startLibrary()) {}

CurlHttpClient::~CurlHttpClient() = default;

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
    HttpResponse response;
    if (!available_) {
        fail(response, "HTTP transport is unavailable", HttpFailure::Unavailable);
        return response;
    }

    HttpUrl url;
    if (!parseHttpUrl(request.url, url) || url.hasUserInfo) {
        fail(response, "invalid URL", HttpFailure::InvalidRequest);
        return response;
    }
    const std::string& host = url.host;
    const bool secure = url.scheme == "https";
    // The loopback exception goes by the host as written, and only when the library reads the
    // same: "127.1" or "2130706433" are not let through as "127.0.0.1".
    const bool loopback = (url.writtenHost == "localhost" || url.writtenHost == "127.0.0.1") &&
                          host == url.writtenHost;
    if (!secure && !(allowInsecureLocalhost_ && loopback)) {
        fail(response, "refusing non-HTTPS request to " + url.writtenHost, HttpFailure::InvalidRequest);
        return response;
    }
    if (!isToken(request.method)) {
        fail(response, "invalid request method", HttpFailure::InvalidRequest);
        return response;
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) throw std::bad_alloc();
        headers.release();
        headers.reset(grown);
    };
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isSafeHeaderValue(value)) {
            fail(response, "invalid header", HttpFailure::InvalidRequest);
            return response;
        }
        // "Name;" is how the library sends a header with an empty value.
        addHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    // Only what the caller asked for: drop the headers the library would add on its own.
    for (const char* name : {"Accept", "Expect", "Content-Type"})
        if (!hasHeader(request, name)) addHeader(std::string(name) + ":");

    std::unique_ptr<CURLU, UrlDeleter> parsedUrl(curl_url());
    std::unique_ptr<CURL, EasyDeleter> easyHandle(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multiHandle(curl_multi_init());
    if (!parsedUrl || !easyHandle || !multiHandle ||
        curl_url_set(parsedUrl.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
        fail(response, "could not open request", HttpFailure::Unavailable);
        return response;
    }
    if (cancelRequested(request)) {
        fail(response, "cancelled", HttpFailure::Cancelled);
        return response;
    }
    CURL* easy = easyHandle.get();
    const std::string& body = request.sharedBody ? *request.sharedBody : request.body;
    Transfer transfer(request, body, response, easy);
    // Closing a connection may still read the server's close notice, which reaches onTlsInfo
    // with this transfer: the handles go first, on every path out.
    struct CloseFirst {
        std::unique_ptr<CURLM, MultiDeleter>& multi;
        std::unique_ptr<CURL, EasyDeleter>& easy;
        ~CloseFirst() {
            multi.reset();
            easy.reset();
        }
    } closeFirst{multiHandle, easyHandle};

    const long timeoutMs = std::max(1, request.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_CURLU, parsedUrl.get());
    // A plain loopback request may still be redirected up to https, never the other way.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer);
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && body.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // The library reads the body from the caller's memory as it goes out; nothing is copied.
        if (!body.empty() || request.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        }
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    if (curl_multi_add_handle(multiHandle.get(), easy) != CURLM_OK) {
        fail(response, "could not open request", HttpFailure::Unavailable);
        return response;
    }

    // The library's own time-out covers resolving and connecting; after that an idle watchdog
    // ends the exchange when nothing moved for timeoutMs, however long the whole body takes.
    const auto idleLimit = std::chrono::milliseconds(timeoutMs);
    bool connected = false;
    bool timedOut = false;
    bool cancelled = false;
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!finished) {
        if (cancelRequested(request)) {
            cancelled = true;
            break;
        }
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multiHandle.get(), &running); code != CURLM_OK) {
            result = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multiHandle.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        if (finished || running == 0) break;

        const auto now = Clock::now();
        if (!connected) {
            curl_off_t connectedAt = 0;
            curl_easy_getinfo(easy, secure ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connectedAt);
            if (connectedAt > 0 || transfer.inBody) {
                connected = true;
                transfer.lastActivity = std::max(transfer.lastActivity, now);
            }
        }
        std::chrono::milliseconds wait(request.cancel ? kCancelPollMs : kLongestPollMs);
        if (connected) {
            const auto idle = now - transfer.lastActivity;
            if (idle >= idleLimit) {
                timedOut = true;
                break;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(idleLimit - idle));
        }
        curl_multi_poll(multiHandle.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    curl_multi_remove_handle(multiHandle.get(), easy);

    if (transfer.failure) std::rethrow_exception(transfer.failure);
    const HttpStage stage = stageOf(transfer);
    if (cancelled) {
        fail(response, "cancelled", HttpFailure::Cancelled, stage);
    } else if (transfer.tooLarge) {
        fail(response, "response too large", HttpFailure::TooLarge, stage);
    } else if (timedOut) {
        fail(response, transfer.inBody ? "connection interrupted while downloading"
                                        : "request to " + host + " timed out",
             HttpFailure::Timeout, stage);
    } else if (result != CURLE_OK) {
        const HttpFailure kind = failureKind(result);
        fail(response, transfer.inBody ? "connection interrupted while downloading"
                                       : failureText(result, host, easy),
             transfer.inBody && kind != HttpFailure::Timeout ? HttpFailure::Interrupted : kind, stage);
    } else {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        const bool endsWithConnection = transfer.inBody && !transfer.blockHasLength && !transfer.blockIsChunked &&
                                        request.method != "HEAD" && status != 204 && status != 304;
        if (secure && endsWithConnection && !transfer.closeNotified) {
            fail(response, "connection interrupted while downloading", HttpFailure::Interrupted, HttpStage::Reading);
        } else {
            response.status = static_cast<int>(status);
        }
    }
    return response;
}

}  // namespace brivel
