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
#include <vector>

#include "studio/shell/base/Guid.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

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
constexpr int kMaxLinks = 40;  // as many as the system follows in one path
constexpr std::size_t kLeftoverHeadSize = 64;
constexpr std::string_view kTemporaryExtension = ".tmp";

bool isHexToken(std::string_view text) {
    return text.size() == kTokenLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

fs::path freshTemporaryName(const fs::path& target) {
    fs::path name = target;
    name += "." + newGuid().substr(0, kTokenLength) + std::string(kTemporaryExtension);
    return name;
}

// A temporary file of one write. The writer holds it locked from before any other process can see
// it until it is in place or gone, which is how a tidy-up tells it from a killed writer's.
struct Temporary {
    int fd = -1;
    fs::path name;       // "<target>.<token>.tmp"
    bool named = false;  // `name` is on disk
};

// Removes the temporary file (when it has a name), then lets it go.
void discardTemporary(Temporary& temporary) {
    if (temporary.named) ::unlink(temporary.name.c_str());
    ::close(temporary.fd);
    temporary.fd = -1;
}

// Creates the locked temporary file of a write beside `target`: without a name where the file
// system can make one (and `unnamed` allows it), else exclusively under a fresh name. 0 or the
// errno.
int createTemporary(const fs::path& target, bool unnamed, Temporary& temporary) {
    temporary = Temporary{-1, freshTemporaryName(target), false};
    if (unnamed) {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        const int code = fd < 0 ? errno : fileStep(FileStep::Created, temporary.name);
        if (code == 0) {
            ::flock(fd, LOCK_EX);
            temporary.fd = fd;
            return 0;
        }
        if (fd >= 0) ::close(fd);
        // Any failure here: a named file either works or says why.
    }
    int code = EEXIST;
    for (int attempt = 0; attempt < 16; ++attempt, temporary.name = freshTemporaryName(target)) {
        // Never through a link someone left at the name.
        const int fd = ::open(temporary.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            code = errno;
            if (code != EEXIST) return code;
            continue;
        }
        code = fileStep(FileStep::Created, temporary.name);
        if (code != 0) {
            ::unlink(temporary.name.c_str());
            ::close(fd);
            return code;
        }
        ::flock(fd, LOCK_EX);
        // Another studio's tidy-up may have taken the file in the moment before the lock, when it
        // was empty and nobody's: then it is made again under a new name.
        if (stillNamed(fd, temporary.name)) {
            temporary.fd = fd;
            temporary.named = true;
            return 0;
        }
        ::close(fd);
        code = EEXIST;
    }
    return code;
}

// Gives the complete unnamed temporary file its name; 0 or the errno (EEXIST: the name is taken).
int nameTemporary(Temporary& temporary) {
    const std::string self = "/proc/self/fd/" + std::to_string(temporary.fd);
    int code = 0;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        code = errno;
        // Without /proc: through the descriptor itself, which some systems allow only to
        // privileged users.
        if (code == ENOENT && ::linkat(temporary.fd, "", AT_FDCWD, temporary.name.c_str(), AT_EMPTY_PATH) == 0) {
            code = 0;
        }
    }
    if (code == 0) temporary.named = true;
    return code;
}

// Where a write failed.
enum class Stage { Creating, Writing };

// Writes the complete, flushed and named temporary file of a write of `target`: `fill` writes the
// bytes (0 or the errno), and runs again when an unnamed file could not be given its name. The
// file takes the permission bits `mode` unless it is 0. 0 with `temporary` open and locked, or the
// errno with `stage` set and nothing left.
int writeTemporary(const fs::path& target, mode_t mode, const std::function<int(int fd)>& fill, Temporary& temporary,
                   Stage& stage) {
    for (bool unnamed = true;; unnamed = false) {
        stage = Stage::Creating;
        int code = createTemporary(target, unnamed, temporary);
        if (code != 0) return code;
        stage = Stage::Writing;
        if (mode != 0) ::fchmod(temporary.fd, mode);
        code = fileStep(FileStep::Writing, temporary.name);
        if (code == 0) code = fill(temporary.fd);
        if (code == 0 && ::fsync(temporary.fd) != 0) code = errno;
        if (code != 0) {
            discardTemporary(temporary);
            return code;
        }
        for (int attempt = 0; attempt < 16 && !temporary.named && (code = nameTemporary(temporary)) == EEXIST;
             ++attempt) {
            temporary.name = freshTemporaryName(target);
        }
        if (!temporary.named) {
            // An unnamed file that cannot be named: the bytes again, into a named one.
            discardTemporary(temporary);
            continue;
        }
        // Complete and named, not yet in place.
        code = fileStep(FileStep::Written, temporary.name);
        if (code != 0) discardTemporary(temporary);
        return code;
    }
}

// Gives the complete temporary file the name `target` unless something has that name; 0, or the
// errno (EEXIST when the name is taken).
int placeWithoutReplacing(Temporary& temporary, const fs::path& target) {
    const int code = renameWithoutReplacing(temporary.name, target);
    if (code == 0) temporary.named = false;
    return code;
}

// Another user's link in a folder anyone may write in (as /tmp is) may have been put there to
// redirect this user's write; the system's own link protection refuses to follow it, and so does
// this.
bool mayFollow(const fs::path& link, const struct stat& linkInfo) {
    struct stat folder {};
    if (::stat(link.has_parent_path() ? link.parent_path().c_str() : ".", &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == folder.st_uid;
}

// Resolves `text` from the real folder `from` as the system resolves a path it opens to write a
// file: each link is followed where it stands, its text read against the real folder it is in, so
// that a ".." leaves the folder a link led to; every component but the last must be there and be a
// folder. With `toFolder` the last must be too and `resolved` is that folder; otherwise the last
// may be missing (a file to create) and `resolved` is the file. `resolved` has no links, "." or
// "..". 0, or the errno the system would give: ENOENT, ENOTDIR, EISDIR for a name that can only
// be a folder, ELOOP after kMaxLinks links, EACCES for a link mayFollow refuses.
int resolveLinks(const fs::path& text, const fs::path& from, bool toFolder, int& links, fs::path& resolved) {
    fs::path folder = text.is_absolute() ? text.root_path() : from;
    const fs::path relative = text.relative_path();
    std::vector<fs::path> parts(relative.begin(), relative.end());
    // A text with nothing after its root names the root.
    if (parts.empty()) parts.emplace_back(".");
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const std::string& name = parts[index].native();
        const bool wantsFile = !toFolder && index + 1 == parts.size();
        // "", "." and ".." (a trailing slash gives "") name folders, never a file to write.
        if (name.empty() || name == "." || name == "..") {
            if (wantsFile) return EISDIR;
            if (name == "..") folder = folder.parent_path();  // the root's parent is the root
            continue;
        }
        const fs::path next = folder / name;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            const int code = errno;
            if (code == ENOENT && wantsFile) {
                resolved = next;
                return 0;
            }
            return code;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > kMaxLinks) return ELOOP;
            if (!mayFollow(next, info)) return EACCES;
            std::error_code failure;
            const fs::path target = fs::read_symlink(next, failure);
            if (failure) return failure.value();
            fs::path reached;
            if (const int code = resolveLinks(target, folder, !wantsFile, links, reached); code != 0) return code;
            if (wantsFile) {
                resolved = reached;
                return 0;
            }
            folder = reached;
            continue;
        }
        if (wantsFile) {
            resolved = next;
            return 0;
        }
        if (!S_ISDIR(info.st_mode)) return ENOTDIR;
        folder = next;
    }
    resolved = folder;
    return 0;
}

}  // namespace

bool temporaryFileTarget(const std::string& fileName, bool earlierVersions, std::string& target) {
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

bool stillNamed(int fd, const fs::path& name) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

int openForLocking(const fs::path& path) {
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    // Without O_TRUNC or O_CREAT: opening for writing changes nothing of the file.
    const int fd = ::open(path.c_str(), O_RDWR | kFlags);
    if (fd >= 0) return fd;
    switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR: return ::open(path.c_str(), O_RDONLY | kFlags);
    default: return -1;
    }
}

int lockOpenFile(int fd, int operation, const fs::path& path) {
    const int answer = fileStep(FileStep::Locking, path);
    if (answer != 0) return answer;
    int result = 0;
    do result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int code = errno;
    if (code != EINVAL && code != ENOSYS && code != ENOTSUP) return code;
    // A file system without that kind of rename: a second name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

bool readFile(const std::filesystem::path& path, std::string& out) {
    // Opening without blocking: opening a named pipe for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool read = readOpenFile(fd, out);
    ::close(fd);
    return read;
}

bool readOpenFile(int fd, std::string& out) {
    struct stat info {};
    // Only regular files: a folder is never what was asked for, and a pipe or device could block.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::string data;
    // The size is a hint only: the file may grow or shrink meanwhile.
    data.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
    std::size_t length = 0;
    for (;;) {
        if (length == data.size()) data.resize(data.size() + 65536);
        const ssize_t got = ::pread(fd, data.data() + length, data.size() - length, static_cast<off_t>(length));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    data.resize(length);
    out = std::move(data);
    return true;
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    int code = 0;
    return writeFileAtomic(path, bytes, error, code);
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error, int& code) {
    const fs::path file = fileBehindLinks(path, code);
    if (file.empty()) {
        error = unfollowedLinkError(path, code);
        return false;
    }
    std::error_code ignored;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
    // A replaced file keeps its permissions, so a file only its owner could read stays that way.
    struct stat target {};
    const bool replacesFile = ::stat(file.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    Temporary temporary;
    Stage stage = Stage::Creating;
    code = writeTemporary(file, replacesFile ? target.st_mode & 0777 : 0,
                          [bytes](int fd) { return writeAll(fd, bytes) ? 0 : errno != 0 ? errno : EIO; }, temporary,
                          stage);
    if (code != 0) {
        error = (stage == Stage::Creating ? "cannot write " : "write failed for ") + pathToUtf8(file) + " (" +
                fileErrorText(code) + ")";
        return false;
    }
    // A file with no write permission bit is read-only to its owner too, as the system's
    // replacing move treats a read-only file elsewhere; rename alone would replace it.
    // The temporary file stays locked until it is the target, so no tidying takes it meanwhile.
    if (replacesFile && (target.st_mode & 0222) == 0) code = EACCES;
    else if (::rename(temporary.name.c_str(), file.c_str()) != 0) code = errno;
    if (code != 0) {
        error = "cannot replace " + pathToUtf8(file) + " (" + fileErrorText(code) + ")";
        discardTemporary(temporary);
        return false;
    }
    ::close(temporary.fd);
    // The bytes are in place: nothing after this makes the write a failure.
    syncFolder(file.parent_path());
    fileStep(FileStep::Renamed, file);
    return true;
}

fs::path fileBehindLinks(const fs::path& path, int& code) {
    code = 0;
    struct stat info {};
    // Not a link (or not there): the path as given, whose missing folders a write creates.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code failure;
    const fs::path start = path.is_absolute() ? path.root_path() : fs::current_path(failure);
    if (failure) {
        code = failure.value();
        return {};
    }
    int links = 0;
    fs::path file;
    code = resolveLinks(path, start, false, links, file);
    return code == 0 ? file : fs::path();
}

std::string unfollowedLinkError(const fs::path& path, int code) {
    std::string reason;
    if (code == ENOENT) reason = "its link leads nowhere: a folder on the way does not exist";
    else if (code == ENOTDIR) reason = "its link leads nowhere: a part of the way is not a folder";
    else reason = fileErrorText(code);
    return "cannot write " + pathToUtf8(path) + " (" + reason + ")";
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
    std::string buffer(std::size_t{1} << 20, '\0');
    const auto copy = [in, &buffer](int out) {
        // From the start: a copy into an unnamed file that could not be named is made again.
        if (::lseek(in, 0, SEEK_SET) != 0) return errno;
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno;
            if (got == 0) return 0;
            const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
            if (!writeAll(out, chunk)) return errno != 0 ? errno : EIO;
        }
    };
    Temporary temporary;
    Stage stage = Stage::Creating;
    code = writeTemporary(target, info.st_mode & 0777, copy, temporary, stage);
    ::close(in);
    if (code != 0) return CopyResult::Failed;
    code = placeWithoutReplacing(temporary, target);
    if (code != 0) {
        discardTemporary(temporary);
        return code == EEXIST ? CopyResult::Exists : CopyResult::Failed;
    }
    ::close(temporary.fd);
    syncFolder(target.parent_path());
    fileStep(FileStep::Renamed, target);
    return CopyResult::Copied;
}

void removeLeftoverTemporaryFiles(const std::filesystem::path& folder, bool earlierVersions,
                                  const std::function<bool(const LeftoverFile& file)>& ours) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& candidate = it->path();
        LeftoverFile leftover;
        leftover.name = candidate.filename().string();
        if (!temporaryFileTarget(leftover.name, earlierVersions, leftover.target)) continue;
        const int fd = openForLocking(candidate);
        if (fd < 0) continue;
        struct stat opened {};
        // A writer holds its temporary file locked until it has been renamed (one taken in the
        // moment before a named file's lock is made again); only a file of this user's that nobody
        // holds, still the one at that name, and that the caller takes for its own by what it
        // holds, goes.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            lockOpenFile(fd, LOCK_EX | LOCK_NB, candidate) == 0 && stillNamed(fd, candidate)) {
            char head[kLeftoverHeadSize];
            ssize_t got = 0;
            do got = ::pread(fd, head, sizeof head, 0);
            while (got < 0 && errno == EINTR);
            if (got >= 0) {
                leftover.head.assign(head, static_cast<std::size_t>(got));
                leftover.fd = fd;
                if (ours(leftover)) ::unlink(candidate.c_str());
            }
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
