#include "launcher/FlowReplies.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "launcher/ControlCharacters.h"

namespace brivel::launcher {
namespace {

using Json = nlohmann::json;

std::optional<Json> parse(const std::string& text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::int32_t toInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

bool integerOf(const Json& value, std::int32_t& count) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        count = toInt32(static_cast<std::int64_t>(std::min<std::uint64_t>(number, std::numeric_limits<std::int64_t>::max())));
        return true;
    }
    if (value.is_number_integer()) {
        count = toInt32(value.get<std::int64_t>());
        return true;
    }
    return false;
}

}  // namespace

std::string cutText(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // Back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string describe(const HttpResponse& response) {
    if (!response.error.empty()) return response.error;
    std::string detail = cutText(response.body, kMaxServerTextBytes);
    if (const auto json = parse(response.body); json && json->is_object()) {
        if (const auto it = json->find("error"); it != json->end() && it->is_string())
            detail = cutText(it->get_ref<const std::string&>(), kMaxServerTextBytes);
    }
    std::string text = "HTTP " + std::to_string(response.status);
    if (!detail.empty()) text += ": " + detail;
    return text;
}

bool extractTicket(const std::string& body, std::initializer_list<const char*> keys, std::string& ticket) {
    if (const auto json = parse(body)) {
        if (json->is_string()) {
            ticket = json->get<std::string>();
            return !ticket.empty() && !hasControlCharacter(ticket);
        }
        std::vector<const Json*> places = {&*json};
        if (json->is_object()) {
            if (const auto data = json->find("data"); data != json->end()) places.push_back(&*data);
        }
        for (const Json* place : places) {
            if (!place->is_object()) continue;
            for (const char* key : keys) {
                const auto it = place->find(key);
                if (it == place->end() || !it->is_string()) continue;
                const std::string& value = it->get_ref<const std::string&>();
                if (value.empty() || hasControlCharacter(value)) continue;
                ticket = value;
                return true;
            }
        }
        return false;
    }
    const auto first = std::find_if_not(body.begin(), body.end(), isSpace);
    const auto last = std::find_if_not(body.rbegin(), std::make_reverse_iterator(first), isSpace).base();
    const std::string trimmed(first, last);
    if (trimmed.empty() || trimmed.size() > 4096) return false;
    if (trimmed.find_first_of(" \r\n<>{}\"") != std::string::npos || hasControlCharacter(trimmed)) return false;
    ticket = trimmed;
    return true;
}

bool extractPlayerCount(const std::string& body, std::int32_t& count) {
    const auto json = parse(body);
    if (!json) return false;
    if (integerOf(*json, count)) return true;
    std::vector<const Json*> places = {&*json};
    if (json->is_object()) {
        for (const char* key : {"data", "server"})
            if (const auto it = json->find(key); it != json->end()) places.push_back(&*it);
    }
    for (const Json* place : places) {
        if (!place->is_object()) continue;
        for (const char* key : {"players", "playerCount", "PlayerCount", "Players", "count", "currentPlayers"}) {
            const auto it = place->find(key);
            if (it == place->end()) continue;
            if (integerOf(*it, count)) return true;
            if (it->is_array()) {
                count = toInt32(static_cast<std::int64_t>(it->size()));
                return true;
            }
        }
    }
    return false;
}

}  // namespace brivel::launcher
