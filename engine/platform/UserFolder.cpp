#include "platform/UserFolder.h"

#include <cstdlib>
#include <system_error>

namespace brivel {
namespace {

const char* nonEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

std::filesystem::path userDataBase() {
    if (const char* local = nonEmpty("LOCALAPPDATA")) return local;
    if (const char* data = nonEmpty("XDG_DATA_HOME"); data && std::filesystem::path(data).is_absolute()) return data;
    if (const char* home = nonEmpty("HOME")) return std::filesystem::path(home) / ".local" / "share";
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temp;
}

}  // namespace brivel
