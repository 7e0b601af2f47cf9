#include "studio/shell/FileFilter.h"

namespace studio {

const std::vector<FileFilter> kBvpkFilter{{"Brivel package", "*.bvpk"}};

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes of the UTF-8 character starting at `text[at]`, so that "?" takes a whole character.
std::size_t characterLength(std::string_view text, std::size_t at) {
    std::size_t length = 1;
    while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
    return length;
}

// Wildcard match with one backtracking point for the last "*" seen.
bool matchesOne(std::string_view name, std::string_view pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += characterLength(name, n);
        } else if (p < pattern.size() && lowerAscii(pattern[p]) == lowerAscii(name[n])) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern;
            starName += characterLength(name, starName);
            n = starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string filterLabel(const FileFilter& filter) { return filter.name + " (" + filter.pattern + ")"; }

bool matchesPattern(std::string_view fileName, std::string_view patterns) {
    while (!patterns.empty()) {
        const std::size_t end = patterns.find(';');
        const std::string_view one = trimmed(patterns.substr(0, end));
        if (one == "*.*" || one == "*") return true;
        if (!one.empty() && matchesOne(fileName, one)) return true;
        if (end == std::string_view::npos) break;
        patterns.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace studio
