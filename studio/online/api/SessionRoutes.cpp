// Sign-in through a browser link, and the session routes.
#include <chrono>
#include <cstdint>
#include <limits>

#include "studio/online/api/ApiJson.h"
#include "studio/online/api/SharedSession.h"
#include "studio/online/api/StudioApi.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr std::size_t kMaxLinkToken = 4096;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// `prior` updated from a session answer: the token always, the user only where the answer names
// it, and the expiry computed again from "expiresIn".
StudioSession sessionFromJson(const nlohmann::json& document, const StudioSession& prior) {
    StudioSession session = prior;
    session.sessionToken = api::str(document, "sessionToken");
    if (document.is_object() && document.contains("userId")) session.userId = api::num(document, "userId", 0);
    if (document.is_object() && document.contains("displayName")) session.displayName = api::str(document, "displayName");
    const long long lifetime = api::num(document, "expiresIn", 0);
    if (lifetime >= 1) {
        // A lifetime beyond what the clock can count means no practical end.
        const std::int64_t now = nowMs();
        const std::int64_t room = (std::numeric_limits<std::int64_t>::max() - now) / 1000;
        session.expiresAt = lifetime > room ? std::numeric_limits<std::int64_t>::max() : now + lifetime * 1000;
    } else {
        session.expiresAt = 0;
    }
    return session;
}

// The session answer of a route, or a failure led by its context words.
ApiResult<StudioSession> readSession(const HttpResponse& response, const std::string& context,
                                     const StudioSession& prior) {
    if (response.status != 200) return api::failure<StudioSession>(response, context);
    nlohmann::json document;
    if (!api::parseJson(response.body, document) || !document.is_object() ||
        api::str(document, "sessionToken").empty())
        return api::refusal<StudioSession>(context + ": the response has no sessionToken");
    return api::success(sessionFromJson(document, prior), 200);
}

const std::map<std::string, std::string> kJsonHeaders = {{"Content-Type", "application/json"}};

}  // namespace

bool StudioApi::parseSignInUrl(const std::string& link, std::string& token) {
    if (!startsWith(toLower(link), "brivel-studio://signin")) return false;
    const std::size_t question = link.find('?');
    if (question == std::string::npos) return false;
    std::string query = link.substr(question + 1);
    if (const std::size_t hash = query.find('#'); hash != std::string::npos) query.resize(hash);

    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view parameter(query.data() + start, end - start);
        if (startsWith(parameter, "token=")) {
            token = urlDecode(std::string(parameter.substr(6)));
            if (token.empty() || token.size() > kMaxLinkToken) return false;
            for (const char c : token) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x21 || byte == 0x7F) return false;
            }
            return true;
        }
        start = end + 1;
    }
    return false;
}

ApiResult<std::string> StudioApi::getAuthTicket(const std::string& linkToken) const {
    std::map<std::string, std::string> headers;
    if (!linkToken.empty()) headers["Authorization"] = "Bearer " + linkToken;
    const HttpResponse response = Http::request("GET", base() + "/api/v1/GetAuthTicket", headers, {},
                                                api::kDefaultTimeoutMs);
    if (response.status != 200) return api::failure<std::string>(response, "GetAuthTicket");
    std::string ticket = parseTicket(response.body);
    if (ticket.empty()) return api::refusal<std::string>("GetAuthTicket returned no ticket");
    return api::success(std::move(ticket), 200);
}

std::string StudioApi::parseTicket(const std::string& body) {
    nlohmann::json document;
    if (api::parseJson(body, document)) {
        if (document.is_string()) return document.get<std::string>();
        if (!document.is_object()) return {};
        for (const char* key : {"ticket", "authTicket", "AuthTicket", "Ticket"}) {
            const auto member = document.find(key);
            if (member != document.end() && member->is_string()) return member->get<std::string>();
        }
        const auto data = document.find("data");
        if (data == document.end()) return {};
        if (data->is_string()) return data->get<std::string>();
        return parseTicket(data->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    std::string text = body;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '"')) ++first;
    text.erase(0, first);
    while (!text.empty() && text.back() == '"') text.pop_back();
    if (text.find_first_of(" \n<>{}") != std::string::npos) return {};
    return text;
}

ApiResult<StudioSession> StudioApi::createSession(const std::string& ticket) const {
    std::string body;
    if (!api::writeJson(nlohmann::json{{"ticket", ticket}}, body))
        return api::refusal<StudioSession>(api::unwritableText("Sign-in"));
    const HttpResponse response = Http::request("POST", base() + "/v1/auth/session", kJsonHeaders, body,
                                                api::kDefaultTimeoutMs);
    return readSession(response, "Sign-in", StudioSession());
}

ApiResult<StudioSession> StudioApi::signInWithLaunchToken(const std::string& linkToken) const {
    ApiResult<std::string> ticket = getAuthTicket(linkToken);
    if (!ticket.ok) {
        ApiResult<StudioSession> result;
        result.error = std::move(ticket.error);
        result.status = ticket.status;
        return result;
    }
    return createSession(ticket.value);
}

ApiResult<StudioSession> StudioApi::refresh() const {
    const StudioSession prior = currentSession();
    std::string body;
    if (!api::writeJson(nlohmann::json{{"sessionToken", prior.sessionToken}}, body))
        return api::refusal<StudioSession>(api::unwritableText("Session refresh"));
    // The server ends the old token when it renews it: requests refused meanwhile wait for the
    // answer and go again with the new token.
    if (shared) shared->beginRefresh();
    const HttpResponse response = Http::request("POST", base() + "/v1/auth/refresh", kJsonHeaders, body,
                                                api::kDefaultTimeoutMs);
    ApiResult<StudioSession> result = readSession(response, "Session refresh", prior);
    if (shared) shared->endRefresh(result.ok ? &result.value : nullptr);
    return result;
}

}  // namespace studio
