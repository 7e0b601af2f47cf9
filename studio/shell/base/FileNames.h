#pragma once

#include <string>
#include <string_view>

namespace studio {

// A safe file-name stem of at most 48 bytes: ASCII letters, digits, "-" and "_" stay, blank and
// "." become "_", every other byte (UTF-8 characters included) is dropped; "Unnamed" when nothing
// is left.
std::string sanitizeFileName(std::string_view text);

// True for a stem sanitizeFileName can give: 1 to 48 ASCII letters, digits, "-" and "_".
bool isSanitizedFileName(std::string_view stem);

}  // namespace studio
