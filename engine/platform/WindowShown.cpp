#include "platform/WindowShown.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>

namespace brivel {

void notifyWindowShown() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const char* text = std::getenv(kWindowShownFdVariable);
    if (!text) return;
    const std::string value = text;
    unsetenv(kWindowShownFdVariable);
    int fd = -1;
    const auto [rest, failure] = std::from_chars(value.data(), value.data() + value.size(), fd);
    // Only a socket is written to: a stale number must not put a byte into some other file.
    struct stat info {};
    if (failure != std::errc() || rest != value.data() + value.size() || fd < 3 || fstat(fd, &info) != 0 ||
        !S_ISSOCK(info.st_mode))
        return;
    const char shown = '1';
    ssize_t sent;
    do {
        sent = send(fd, &shown, 1, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    close(fd);
}

}  // namespace brivel
