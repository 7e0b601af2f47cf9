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

}  // namespace studio
