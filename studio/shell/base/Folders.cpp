#include "studio/shell/base/Folders.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace studio {
namespace {

// Set, not empty and short enough to be a path.
const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strlen(value) < 4096 ? value : nullptr;
}

std::filesystem::path userDataBase() {
    if (const char* local = variable("LOCALAPPDATA")) return local;
    if (const char* data = variable("XDG_DATA_HOME"); data && data[0] == '/') return data;
    if (const char* home = variable("HOME")) return std::filesystem::path(home) / ".local" / "share";
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temporary;
}

}  // namespace

std::filesystem::path exeDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.parent_path();
    return std::filesystem::current_path(error);
}

std::filesystem::path studioDataDir() {
    std::filesystem::path folder = userDataBase() / "BrivelStudio";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

}  // namespace studio
