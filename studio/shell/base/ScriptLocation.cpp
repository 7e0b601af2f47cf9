#include "studio/shell/base/ScriptLocation.h"

#include <array>
#include <limits>

namespace studio {
namespace {

constexpr std::array<std::string_view, 10> kServices = {
    "Workspace",    "ServerScriptService", "ReplicatedStorage", "ReplicatedFirst", "StarterPlayer",
    "StarterGui",   "ServerStorage",       "Lighting",          "SoundService",    "Players",
};

// White space as the C locale has it, which is what the pattern's \s meant.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the service name that starts at `at`, or 0. No name is a prefix of another.
std::size_t serviceAt(std::string_view text, std::size_t at) {
    const char first = text[at];
    if (first != 'W' && first != 'S' && first != 'R' && first != 'L' && first != 'P') return 0;
    for (std::string_view service : kServices) {
        if (text.compare(at, service.size(), service) == 0) return service.size();
    }
    return 0;
}

}  // namespace

ScriptLocation findScriptLocation(std::string_view text) {
    // After the service the pattern takes "." names greedily; since a name holds neither colon nor
    // white space, the path can only end where the whole run of such characters ends, so every
    // start inside one run shares its end. The run end found last is remembered, which keeps the
    // scan linear even for a long line of service names without a colon.
    std::size_t runStart = std::string_view::npos;
    std::size_t runEnd = 0;
    // Likewise the colon where a path ended without a valid line number after it.
    std::size_t failedColon = std::string_view::npos;
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size; ++at) {
        const std::size_t nameLength = serviceAt(text, at);
        if (nameLength == 0) continue;
        std::size_t pathEnd = at + nameLength;
        if (pathEnd < size && text[pathEnd] == '.') {
            // "." must be followed by at least one name character.
            if (pathEnd + 1 >= size || text[pathEnd + 1] == ':' || isSpace(text[pathEnd + 1])) continue;
            if (runStart == std::string_view::npos || pathEnd < runStart || pathEnd >= runEnd) {
                runStart = pathEnd;
                runEnd = pathEnd;
                while (runEnd < size && text[runEnd] != ':' && !isSpace(text[runEnd])) ++runEnd;
            }
            pathEnd = runEnd;
        }
        if (pathEnd >= size || text[pathEnd] != ':' || pathEnd == failedColon) continue;
        std::size_t digitsEnd = pathEnd + 1;
        long long line = 0;
        while (digitsEnd < size && isDigit(text[digitsEnd])) {
            if (line <= std::numeric_limits<int>::max()) line = line * 10 + (text[digitsEnd] - '0');
            ++digitsEnd;
        }
        if (digitsEnd == pathEnd + 1 || digitsEnd >= size || text[digitsEnd] != ':') {
            failedColon = pathEnd;
            continue;
        }
        ScriptLocation location;
        location.scriptPath = std::string(text.substr(at, pathEnd - at));
        location.line = line > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(line);
        return location;
    }
    return {};
}

}  // namespace studio
