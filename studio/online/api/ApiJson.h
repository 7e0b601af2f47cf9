#pragma once
// The JSON readers and the failure rule that every route of the studio web API shares. Internal
// to the web API library.

#include <string>

#include <nlohmann/json.hpp>

#include "studio/online/api/ApiResult.h"
#include "studio/online/api/Http.h"

namespace studio::api {

constexpr int kDefaultTimeoutMs = 20000;

// The member `key` of `document` as a whole number: integers as they are, other numbers cut
// toward zero (saturating), strings by their leading decimal integer; `fallback` for anything
// else, a missing member, a document that is not an object, or a string that does not begin
// with a number that fits in 64 bits.
long long num(const nlohmann::json& document, const char* key, long long fallback);

// The member `key` of `document` as text: a string's text, a null or missing member (or a
// document that is not an object) empty, any other value its compact JSON.
std::string str(const nlohmann::json& document, const char* key);

// Strict JSON (no comments). True with the document in `out`; false with `out` unchanged for a
// syntax error or a document nested more than 512 levels deep.
bool parseJson(const std::string& text, nlohmann::json& out);

// The document as compact JSON with sorted keys and UTF-8 passed through. False when a string in
// it is not valid UTF-8.
bool writeJson(const nlohmann::json& document, std::string& out);

// The sentence for an answer that the route does not accept, led by the route's context words.
std::string failureText(const HttpResponse& response, const std::string& context);

// A failed result for an answer the route does not accept; the status is the answer's.
template <typename T>
ApiResult<T> failure(const HttpResponse& response, const std::string& context) {
    ApiResult<T> result;
    result.error = failureText(response, context);
    result.status = response.status;
    return result;
}

// A failed result for a problem found on the studio's side (status 0).
template <typename T>
ApiResult<T> refusal(std::string error) {
    ApiResult<T> result;
    result.error = std::move(error);
    return result;
}

// A successful result.
template <typename T>
ApiResult<T> success(T value, int status) {
    ApiResult<T> result;
    result.ok = true;
    result.value = std::move(value);
    result.status = status;
    return result;
}

// The sentence for a request body that cannot be written as JSON.
std::string unwritableText(const std::string& context);

}  // namespace studio::api
