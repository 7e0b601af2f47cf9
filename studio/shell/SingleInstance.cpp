#include "studio/shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace studio {
namespace {

constexpr char kTag[4] = {'B', 'V', 'S', 'T'};
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kMaxConnections = 16;
constexpr std::chrono::seconds kConnectionTimeLimit(5);

bool socketAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool fits(const std::filesystem::path& path) {
    sockaddr_un address;
    return socketAddress(path, address);
}

// FNV-1a of the folder's path: a stable, short name for it.
std::uint64_t pathHash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : text) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

void setTimeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A connection to whoever listens at the path, or -1.
int connectTo(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
    sockaddr_un address;
    if (!socketAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    setTimeout(fd, SO_SNDTIMEO, timeout);
    setTimeout(fd, SO_RCVTIMEO, timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::filesystem::path instanceSocketPath(const std::filesystem::path& dataDir) {
    std::filesystem::path path = dataDir / "studio.sock";
    if (fits(path)) return path;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return {};
    char name[48];
    std::snprintf(name, sizeof name, "brivel-studio-%016llx.sock",
                  static_cast<unsigned long long>(pathHash(dataDir.native())));
    path = std::filesystem::path(runtime) / name;
    return fits(path) ? path : std::filesystem::path();
}

bool sendLinkToRunningStudio(const std::filesystem::path& socketPath, const std::string& link,
                             std::chrono::milliseconds timeout) {
    if (link.empty() || link.size() > kMaxLinkBytes) return false;
    const int fd = connectTo(socketPath, timeout);
    if (fd < 0) return false;
    // A link may carry a sign-in token: it goes only to a listener of this user.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
        peer.uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    std::string message(kTag, sizeof kTag);
    const auto size = static_cast<std::uint32_t>(link.size());
    message += static_cast<char>(size >> 24);
    message += static_cast<char>(size >> 16 & 0xff);
    message += static_cast<char>(size >> 8 & 0xff);
    message += static_cast<char>(size & 0xff);
    message += link;
    char answer = 0;
    bool took = false;
    if (sendAll(fd, message.data(), message.size())) {
        ssize_t received;
        do {
            received = ::recv(fd, &answer, 1, 0);
        } while (received < 0 && errno == EINTR);
        took = received == 1 && answer == 1;
    }
    ::close(fd);
    return took;
}

LinkListener::LinkListener() : acceptedUser(::geteuid()) {}

LinkListener::~LinkListener() { close(); }

bool LinkListener::listen(const std::filesystem::path& socketPath, std::string& error) {
    close();
    sockaddr_un address;
    if (!socketAddress(socketPath, address)) {
        error = "the studio's socket path does not fit a socket address: " + socketPath.native();
        return false;
    }
    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = socketPath.native() + " is in the way of the studio's socket";
            return false;
        }
        const int other = connectTo(socketPath, std::chrono::milliseconds(1000));
        if (other >= 0) {
            ::close(other);
            error = "another studio listens at " + socketPath.native();
            return false;
        }
        // Left by a studio that ended.
        ::unlink(socketPath.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("cannot make the studio's socket: ") + std::strerror(errno);
        return false;
    }
    // The socket file is born private: no other user may even connect.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0 || ::listen(fd, static_cast<int>(kMaxConnections)) != 0) {
        const int cause = bound != 0 ? bindError : errno;
        ::close(fd);
        if (bound == 0) ::unlink(socketPath.c_str());
        error = "cannot listen at " + socketPath.native() + ": " + std::strerror(cause);
        return false;
    }
    ::chmod(socketPath.c_str(), 0600);
    fd_ = fd;
    path_ = socketPath;
    return true;
}

void LinkListener::finish(Connection& connection, bool took) {
    const char answer = took ? 1 : 0;
    ::send(connection.fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(connection.fd);
    connection.fd = -1;
}

void LinkListener::poll(const std::function<bool(const std::string& link)>& onLink) {
    if (fd_ < 0) return;
    const auto now = std::chrono::steady_clock::now();
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        const bool sameUser = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                              length == sizeof peer && peer.uid == acceptedUser;
        if (!sameUser || connections_.size() >= kMaxConnections) {
            Connection refused{fd, {}, now};
            finish(refused, false);
            continue;
        }
        connections_.push_back(Connection{fd, {}, now});
    }

    for (Connection& connection : connections_) {
        char buffer[4096];
        for (;;) {
            const std::size_t wanted = connection.bytes.size() < kHeaderBytes
                                           ? kHeaderBytes - connection.bytes.size()
                                           : sizeof buffer;
            const ssize_t received = ::recv(connection.fd, buffer, std::min(wanted, sizeof buffer), MSG_DONTWAIT);
            if (received < 0 && errno == EINTR) continue;
            if (received <= 0) {
                // The peer gave up before its message was whole.
                if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) finish(connection, false);
                break;
            }
            connection.bytes.append(buffer, static_cast<std::size_t>(received));
            if (connection.bytes.size() < kHeaderBytes) continue;
            const auto* header = reinterpret_cast<const unsigned char*>(connection.bytes.data());
            const std::size_t size = std::size_t{header[4]} << 24 | std::size_t{header[5]} << 16 |
                                     std::size_t{header[6]} << 8 | std::size_t{header[7]};
            if (std::memcmp(header, kTag, sizeof kTag) != 0 || size == 0 || size > kMaxLinkBytes ||
                connection.bytes.size() > kHeaderBytes + size) {
                finish(connection, false);
                break;
            }
            if (connection.bytes.size() == kHeaderBytes + size) {
                finish(connection, onLink(connection.bytes.substr(kHeaderBytes)));
                break;
            }
        }
        if (connection.fd >= 0 && now - connection.since > kConnectionTimeLimit) finish(connection, false);
    }
    std::erase_if(connections_, [](const Connection& connection) { return connection.fd < 0; });
}

void LinkListener::close() {
    for (Connection& connection : connections_) {
        if (connection.fd >= 0) ::close(connection.fd);
    }
    connections_.clear();
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    fd_ = -1;
    path_.clear();
}

}  // namespace studio
