#include "platform/UserFolder.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace brivel {

const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strlen(value) < 4096 ? value : nullptr;
}

std::filesystem::path userDataBaseFromEnvironment() {
    if (const char* local = environmentValue("LOCALAPPDATA")) return local;
    if (const char* data = environmentValue("XDG_DATA_HOME"); data && std::filesystem::path(data).is_absolute()) return data;
    if (const char* home = environmentValue("HOME")) return std::filesystem::path(home) / ".local" / "share";
    return {};
}

std::filesystem::path userDataBase() {
    std::filesystem::path base = userDataBaseFromEnvironment();
    if (!base.empty()) return base;
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temp;
}

std::filesystem::path programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.parent_path();
    return std::filesystem::current_path(error);
}

}  // namespace brivel
