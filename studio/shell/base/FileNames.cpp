#include "studio/shell/base/FileNames.h"

namespace studio {

std::string sanitizeFileName(std::string_view text) {
    std::string stem;
    for (const char c : text) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit || c == '-' || c == '_') stem += c;
        else if (c == ' ' || c == '.') stem += '_';
        if (stem.size() == 48) break;  // only ASCII is kept, so any cut falls between characters
    }
    return stem.empty() ? "Unnamed" : stem;
}

}  // namespace studio
