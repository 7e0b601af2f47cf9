#include "studio/shell/base/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "studio/shell/base/Guid.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

bool writeAll(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = ENOSPC;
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


FileStepHook& stepHook() {
    static FileStepHook hook;
    return hook;
}

constexpr std::size_t kTokenLength = 12;
constexpr std::string_view kTemporaryExtension = ".tmp";

bool isHexToken(std::string_view text) {
    return text.size() == kTokenLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The name of the file a temporary file was written for: "<name>.<token>.tmp" of this writer, or
// with `earlierVersions` "<name>.tmp" of earlier versions. False for any other name.
bool temporaryTarget(const std::string& fileName, bool earlierVersions, std::string& target) {
    const std::string_view name = fileName;
    if (!name.ends_with(kTemporaryExtension)) return false;
    const std::string_view base = name.substr(0, name.size() - kTemporaryExtension.size());
    if (base.size() > kTokenLength + 1 && base[base.size() - kTokenLength - 1] == '.' &&
        isHexToken(base.substr(base.size() - kTokenLength))) {
        target = std::string(base.substr(0, base.size() - kTokenLength - 1));
        return true;
    }
    target = std::string(base);
    return earlierVersions && !target.empty();
}

// Creates a temporary file of this write's own beside `target`, exclusively, and locks it; the fd,
// or -1 with `code` set.
int createTemporary(const std::filesystem::path& target, std::filesystem::path& temporary, int& code) {
    code = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = target;
        temporary += "." + newGuid().substr(0, kTokenLength) + std::string(kTemporaryExtension);
        // Never through a link someone left at the name.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            return fd;
        }
        code = errno;
        if (code != EEXIST) return -1;
    }
    return -1;
}

// Removes this write's temporary file, then lets it go.
void discardTemporary(int fd, const std::filesystem::path& temporary) {
    ::unlink(temporary.c_str());
    ::close(fd);
}

// Gives the complete temporary file the name `target` unless something has that name; 0, or the
// errno (EEXIST when the name is taken).
int placeWithoutReplacing(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int code = errno;
    if (code != EINVAL && code != ENOSYS && code != ENOTSUP) return code;
    // A file system without that kind of rename: a second name, then the temporary one goes.
    if (::link(temporary.c_str(), target.c_str()) != 0) return errno;
    ::unlink(temporary.c_str());
    return 0;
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
    int code = 0;
    return writeFileAtomic(path, bytes, error, code);
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error, int& code) {
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::filesystem::path temporary;
    const int fd = createTemporary(path, temporary, code);
    if (fd < 0) {
        error = "cannot write " + pathToUtf8(temporary) + " (" + fileErrorText(code) + ")";
        return false;
    }
    // A replaced file keeps its permissions, so a file only its owner could read stays that way.
    struct stat target {};
    const bool targetExists = ::stat(path.c_str(), &target) == 0;
    if (targetExists && S_ISREG(target.st_mode)) ::fchmod(fd, target.st_mode & 0777);

    code = fileStep(FileStep::Writing, temporary);
    if (code == 0 && !writeAll(fd, bytes)) code = errno != 0 ? errno : EIO;
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    if (code == 0) code = fileStep(FileStep::Written, temporary);
    if (code != 0) {
        error = "write failed for " + pathToUtf8(temporary) + " (disk full?)";
        discardTemporary(fd, temporary);
        return false;
    }
    // A file with no write permission bit is read-only to its owner too, as the system's
    // replacing move treats a read-only file elsewhere; rename alone would replace it.
    // The temporary file stays locked until it is the target, so no tidying takes it meanwhile.
    if (targetExists && S_ISREG(target.st_mode) && (target.st_mode & 0222) == 0) code = EACCES;
    else if (::rename(temporary.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        error = "cannot replace " + pathToUtf8(path) + " (" + fileErrorText(code) + ")";
        discardTemporary(fd, temporary);
        return false;
    }
    ::close(fd);
    // The bytes are in place: nothing after this makes the write a failure.
    syncFolder(path.parent_path());
    fileStep(FileStep::Renamed, path);
    return true;
}

CopyResult copyFileExclusive(const std::filesystem::path& source, const std::filesystem::path& target, int& code) {
    code = 0;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        code = in < 0 ? errno : EINVAL;
        if (in >= 0) ::close(in);
        return CopyResult::Failed;
    }
    std::filesystem::path temporary;
    const int out = createTemporary(target, temporary, code);
    if (out < 0) {
        ::close(in);
        return CopyResult::Failed;
    }
    ::fchmod(out, info.st_mode & 0777);
    code = fileStep(FileStep::Writing, temporary);
    std::string buffer(std::size_t{1} << 20, '\0');
    while (code == 0) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) code = errno;
        if (got <= 0) break;
        if (!writeAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) code = errno != 0 ? errno : EIO;
    }
    ::close(in);
    if (code == 0 && ::fsync(out) != 0) code = errno;
    if (code == 0) code = fileStep(FileStep::Written, temporary);
    if (code == 0) code = placeWithoutReplacing(temporary, target);
    if (code != 0) {
        discardTemporary(out, temporary);
        return code == EEXIST ? CopyResult::Exists : CopyResult::Failed;
    }
    ::close(out);
    syncFolder(target.parent_path());
    fileStep(FileStep::Renamed, target);
    return CopyResult::Copied;
}

void removeLeftoverTemporaryFiles(const std::filesystem::path& folder, bool earlierVersions,
                                  const std::function<bool(const std::string& name)>& belongs) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& candidate = it->path();
        std::string written;
        if (!temporaryTarget(candidate.filename().string(), earlierVersions, written) || !belongs(written)) continue;
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        // A writer holds its temporary file locked until it has been renamed; only a file nobody
        // holds, still the one at that name, goes.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(candidate.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            ::unlink(candidate.c_str());
        }
        ::close(fd);
    }
}

std::string fileErrorText(int code) {
    switch (code) {
    case EISDIR: return "is a folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case ENOSPC: return "disk full";
    case EDQUOT: return "disk quota exceeded";
    case ENOENT: return "no such file or folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENAMETOOLONG: return "name too long";
    case ELOOP: return "too many symbolic links";
    case EEXIST: return "already exists";
    case EBUSY: return "in use";
    case EIO: return "input/output error";
    case EFBIG: return "file too large";
    case EXDEV: return "on another device";
    default: break;
    }
    // Anything else in the system's own words, never as a bare number.
    std::string text = std::strerror(code);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

void setFileStepHook(FileStepHook hook) { stepHook() = std::move(hook); }

int fileStep(FileStep step, const std::filesystem::path& path) {
    const FileStepHook& hook = stepHook();
    return hook ? hook(step, path) : 0;
}

}  // namespace studio
