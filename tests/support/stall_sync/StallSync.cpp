// Loaded into a program under test with LD_PRELOAD: fsync and fdatasync of a file under the
// folder named by BRIVEL_TEST_STALL_SYNC never return, as on a network mount that has stalled.
// Each stall first writes "Sync stalled: <file>" to standard error. With BRIVEL_TEST_SYNC_DELAY_MS
// set, each such flush takes that many milliseconds instead, as on a slow disk, and then happens;
// it first writes "Sync slowed: <file>". Other files are flushed as usual.
#include <dlfcn.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the open file `fd` lies under the stalled folder (an unnamed temporary file there
// too); its path goes to `file`.
bool underStalledFolder(int fd, char (&file)[PATH_MAX]) {
    const char* folder = std::getenv("BRIVEL_TEST_STALL_SYNC");
    char resolved[PATH_MAX];
    if (folder == nullptr || folder[0] == '\0' || ::realpath(folder, resolved) == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, file, sizeof file - 1);
    if (length < 0) return false;
    file[length] = '\0';
    const std::size_t folderLength = std::strlen(resolved);
    return std::strncmp(file, resolved, folderLength) == 0 && file[folderLength] == '/';
}

void stallIfUnder(int fd) {
    char file[PATH_MAX];
    if (!underStalledFolder(fd, file)) return;
    const char* delay = std::getenv("BRIVEL_TEST_SYNC_DELAY_MS");
    const long milliseconds = delay != nullptr ? std::atol(delay) : 0;
    char line[PATH_MAX + 32];
    const int length = std::snprintf(line, sizeof line, "Sync %s: %s\n", milliseconds > 0 ? "slowed" : "stalled", file);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    }
    if (milliseconds > 0) {
        timespec pause{milliseconds / 1000, milliseconds % 1000 * 1000000};
        while (::nanosleep(&pause, &pause) != 0) {
        }
        return;
    }
    // Signal handlers still run here; the call itself never returns.
    for (;;) ::pause();
}

using SyncCall = int (*)(int);

int next(const char* name, int fd) { return reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name))(fd); }

}  // namespace

extern "C" int fsync(int fd) {
    stallIfUnder(fd);
    return next("fsync", fd);
}

extern "C" int fdatasync(int fd) {
    stallIfUnder(fd);
    return next("fdatasync", fd);
}
