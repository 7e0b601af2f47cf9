#include "studio/shell/base/FileNames.h"

#include <algorithm>

namespace studio {
namespace {

constexpr std::size_t kMaxStem = 48;

bool isKept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string sanitizeFileName(std::string_view text) {
    std::string stem;
    for (const char c : text) {
        if (isKept(c)) stem += c;
        else if (c == ' ' || c == '.') stem += '_';
        if (stem.size() == kMaxStem) break;  // only ASCII is kept, so any cut falls between characters
    }
    return stem.empty() ? "Unnamed" : stem;
}

bool isSanitizedFileName(std::string_view stem) {
    return !stem.empty() && stem.size() <= kMaxStem && std::all_of(stem.begin(), stem.end(), isKept);
}

}  // namespace studio
