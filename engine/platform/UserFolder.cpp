#include "platform/UserFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

bool createPrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) break;
    }
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

bool isPrivateFolder(const std::filesystem::path& folder, std::string& reason) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        reason = folder.string() + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        reason = folder.string() + " is a symbolic link";
    } else if (!S_ISDIR(info.st_mode)) {
        reason = folder.string() + " is not a folder";
    } else if (info.st_uid != ::geteuid()) {
        reason = folder.string() + " belongs to another user";
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = folder.string() + " is writable by other users";
    } else {
        return true;
    }
    return false;
}

std::filesystem::path programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.parent_path();
    return std::filesystem::current_path(error);
}

}  // namespace brivel
