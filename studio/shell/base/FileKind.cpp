#include "studio/shell/base/FileKind.h"

#include <system_error>

namespace studio {

std::string notAFileReason(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status kind = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(kind)) return "is a folder, not a file";
    if (std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind)) return "not a regular file";
    return {};
}

}  // namespace studio
