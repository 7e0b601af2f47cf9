#include "studio/shell/base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

bool writeAll(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// After the rename, so that the new name itself survives a power loss; a failure changes nothing
// the caller could act on.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool readFile(const std::filesystem::path& path, std::string& out) {
    // Opening without blocking: opening a named pipe for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    // Only regular files: a folder is never what was asked for, and a pipe or device could block.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string data;
    // The size is a hint only: the file may grow or shrink meanwhile.
    data.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
    std::size_t length = 0;
    bool ok = true;
    for (;;) {
        if (length == data.size()) data.resize(data.size() + 65536);
        const ssize_t got = ::read(fd, data.data() + length, data.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (!ok) return false;
    data.resize(length);
    out = std::move(data);
    return true;
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    // Never through a link someone left at the temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = "cannot write " + pathToUtf8(temporary);
        return false;
    }
    // A replaced file keeps its permissions, so a file only its owner could read stays that way.
    struct stat target {};
    const bool targetExists = ::stat(path.c_str(), &target) == 0;
    if (targetExists && S_ISREG(target.st_mode)) ::fchmod(fd, target.st_mode & 0777);

    bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) {
        error = "write failed for " + pathToUtf8(temporary) + " (disk full?)";
        ::unlink(temporary.c_str());
        return false;
    }
    // A file with no write permission bit is read-only to its owner too, as the system's
    // replacing move treats a read-only file elsewhere; rename alone would replace it.
    int failure = 0;
    if (targetExists && S_ISREG(target.st_mode) && (target.st_mode & 0222) == 0) failure = EACCES;
    else if (::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        error = "cannot replace " + pathToUtf8(path) + " (error " + std::to_string(failure) + ")";
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(path.parent_path());
    return true;
}

}  // namespace studio
