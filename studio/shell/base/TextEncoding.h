#pragma once
// The crossings between the studio's UTF-8 text and the platform's native text and paths. On
// Linux the native text is UTF-8 bytes as well, so these hand the bytes on unchanged; calls into
// the system still go through them, so that there is one place where the two meet.

#include <filesystem>
#include <string>
#include <string_view>

namespace studio {

// The platform's native text of UTF-8 `text` (the same bytes on Linux); empty gives empty.
std::string widen(std::string_view text);

// UTF-8 text of the platform's native `text` (the same bytes on Linux); empty gives empty.
std::string narrow(std::string_view text);

// The path named by UTF-8 `text`; never fails.
std::filesystem::path u8path(std::string_view text);

// The path's text as UTF-8; never fails.
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace studio
