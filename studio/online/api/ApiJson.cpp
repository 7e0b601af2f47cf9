#include "studio/online/api/ApiJson.h"

#include <cerrno>
#include <cstdlib>

#include "platform/JsonNumbers.h"

namespace studio::api {
namespace {

constexpr int kMaxJsonDepth = 512;

// True when the text's arrays and objects nest at most kMaxJsonDepth deep. Copying and writing a
// document recurse once per level, so a hostile answer must not reach them with a deep one.
bool nestingWithinLimit(const std::string& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

long long num(const nlohmann::json& document, const char* key, long long fallback) {
    if (!document.is_object()) return fallback;
    const auto member = document.find(key);
    if (member == document.end()) return fallback;
    if (member->is_number()) return brivel::jsonInteger<long long>(*member);
    if (!member->is_string()) return fallback;
    const std::string& text = member->get_ref<const std::string&>();
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE) return fallback;
    return value;
}

std::string str(const nlohmann::json& document, const char* key) {
    if (!document.is_object()) return {};
    const auto member = document.find(key);
    if (member == document.end() || member->is_null()) return {};
    if (member->is_string()) return member->get<std::string>();
    return member->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool parseJson(const std::string& text, nlohmann::json& out) {
    if (!nestingWithinLimit(text)) return false;
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false, false);
    if (parsed.is_discarded()) return false;
    out = std::move(parsed);
    return true;
}

bool writeJson(const nlohmann::json& document, std::string& out) {
    try {
        out = document.dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

std::string failureText(const HttpResponse& response, const std::string& context) {
    if (response.status == 404 && response.error.empty() && response.body.find("\"error\"") == std::string::npos)
        return context + ": the backend does not provide this route yet (HTTP 404)";
    if (response.status == 403) return context + ": " + Http::errorMessage(response) + " (you do not have access)";
    if (response.status == 401) return context + ": your session has expired or is not valid. Sign in again.";
    return context + ": " + Http::errorMessage(response);
}

std::string unwritableText(const std::string& context) {
    return context + ": the request holds text that is not valid UTF-8";
}

}  // namespace studio::api
