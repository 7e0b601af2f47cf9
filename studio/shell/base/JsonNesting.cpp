#include "studio/shell/base/JsonNesting.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace studio {

bool jsonTextNestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

bool jsonNestingWithin(const nlohmann::json& value, int limit) {
    std::vector<std::pair<const nlohmann::json*, int>> pending = {{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > limit) return false;
        for (const nlohmann::json& element : *node) {
            if (element.is_structured()) pending.emplace_back(&element, depth + 1);
        }
    }
    return true;
}

std::string nestingError(int limit) { return "nested deeper than " + std::to_string(limit) + " levels"; }

bool parseJsonWithin(std::string_view text, int limit, nlohmann::json& document, std::string& error) {
    if (!jsonTextNestingWithin(text, limit)) {
        error = nestingError(limit);
        return false;
    }
    try {
        document = nlohmann::json::parse(text);
        return true;
    } catch (const nlohmann::json::exception& failure) {
        error = failure.what();
        return false;
    }
}

bool parseJsonKeepingWithin(std::string_view text, int limit, nlohmann::json& document,
                            std::vector<std::string>& dropped, std::string& error) {
    using Json = nlohmann::json;
    dropped.clear();
    bool topIsArray = false;
    std::string topKey;              // the entry of the top-level object or array being read
    std::size_t topElement = 0;      // elements of a top-level array met so far
    std::size_t keptElements = 0;    // of those, the ones the parser stores
    std::vector<std::size_t> cut;    // stored elements that held something too deep
    // The library's parser keeps its own stack, so deep text costs no recursion; what the callback
    // refuses is never built.
    const Json::parser_callback_t keep = [&](int depth, Json::parse_event_t event, Json& parsed) {
        const bool container =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (depth == 0 && container) topIsArray = event == Json::parse_event_t::array_start;
        if (depth == 1 && topIsArray && (container || event == Json::parse_event_t::value)) {
            topKey = "[" + std::to_string(topElement++) + "]";
            if (!container || depth < limit) ++keptElements;
        }
        if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) topKey = parsed.get<std::string>();
        if (!container || depth < limit) return true;
        if (dropped.empty() || dropped.back() != topKey) {
            dropped.push_back(topKey);
            if (topIsArray && depth > 1) cut.push_back(keptElements - 1);
        }
        return false;
    };
    Json parsed;
    try {
        parsed = Json::parse(text, keep);
    } catch (const Json::exception& failure) {
        error = failure.what();
        return false;
    }
    // What the parser cut short goes whole: a part of an entry is not the entry.
    if (parsed.is_object()) {
        for (const std::string& key : dropped) parsed.erase(key);
    } else if (parsed.is_array()) {
        for (auto it = cut.rbegin(); it != cut.rend(); ++it) {
            if (*it < parsed.size()) parsed.erase(*it);
        }
    }
    if (parsed.is_discarded()) parsed = Json();
    document = std::move(parsed);
    return true;
}

}  // namespace studio
