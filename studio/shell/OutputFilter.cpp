#include "studio/shell/OutputFilter.h"

#include "studio/shell/base/OutputLog.h"

namespace studio {
namespace {

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    const char first = lowerAscii(needle.front());
    const std::size_t last = text.size() - needle.size();
    for (std::size_t start = 0; start <= last; ++start) {
        if (lowerAscii(text[start]) != first) continue;
        std::size_t matched = 1;
        while (matched < needle.size() && lowerAscii(text[start + matched]) == lowerAscii(needle[matched])) ++matched;
        if (matched == needle.size()) return true;
    }
    return false;
}

bool OutputFilter::shows(const OutputEntry& entry) const {
    switch (entry.level) {
    case OutputLevel::Info:
    case OutputLevel::Success:
        if (!info) return false;
        break;
    case OutputLevel::Print:
        if (!prints) return false;
        break;
    case OutputLevel::Warning:
        if (!warnings) return false;
        break;
    case OutputLevel::Error:
        if (!errors) return false;
        break;
    default: return false;
    }
    return containsIgnoringAsciiCase(entry.text, text) || containsIgnoringAsciiCase(entry.category, text);
}

}  // namespace studio
