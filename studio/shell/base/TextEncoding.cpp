#include "studio/shell/base/TextEncoding.h"

namespace studio {

std::string widen(std::string_view text) {
    return std::string(text);
}

std::string narrow(std::string_view text) {
    return std::string(text);
}

std::filesystem::path u8path(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    return narrow(path.native());
}

}  // namespace studio
