#pragma once
// One studio per user takes the links (sign-in links from the browser) that later studios are
// started with: the first listens on a Unix socket in the studio data folder, a later one sends
// its link there and ends.
//
// A message is the four bytes "BVST", the link's length as four bytes (big-endian, 1 to 8191) and
// the link's UTF-8 bytes; the listener answers one byte, 1 when it took the link, else 0.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace studio {

inline constexpr std::size_t kMaxLinkBytes = 8191;

// "studio.sock" in `dataDir`; when that path does not fit a socket address, a name made from
// `dataDir` under $XDG_RUNTIME_DIR (so every studio of the same data folder finds the same one);
// empty when neither fits.
std::filesystem::path instanceSocketPath(const std::filesystem::path& dataDir);

// Sends the link to the studio listening at `socketPath` and waits for its answer, at most
// `timeout` for each step. True only when that studio answered that it took the link; false at
// once when nobody listens, when the listener is another user's (nothing is sent to it), and for
// an empty link or one longer than kMaxLinkBytes.
bool sendLinkToRunningStudio(const std::filesystem::path& socketPath, const std::string& link,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// The first studio's end. UI thread.
class LinkListener {
public:
    LinkListener();
    // close().
    ~LinkListener();
    LinkListener(const LinkListener&) = delete;
    LinkListener& operator=(const LinkListener&) = delete;

    // Listens at `socketPath`, readable and writable by this user only (mode 0600). A socket file
    // left there by a studio that ended is replaced. False with `error` when another studio
    // listens there, the path is taken by something that is not a socket, or the socket fails.
    bool listen(const std::filesystem::path& socketPath, std::string& error);
    // Accepts and reads what has arrived without waiting. Each complete message from a peer of
    // this user goes to `onLink`, whose result is the answer; a peer of another user is refused
    // before anything is read, as is a message with a wrong tag or length, and a peer that takes
    // longer than five seconds to send its message is dropped.
    void poll(const std::function<bool(const std::string& link)>& onLink);
    // Stops listening and removes the socket file it made.
    void close();
    bool listening() const { return fd_ >= 0; }
    // The user whose peers are accepted; this process's effective user unless a test changes it.
    uid_t acceptedUser;

private:
    struct Connection {
        int fd = -1;
        std::string bytes;
        std::chrono::steady_clock::time_point since;
    };
    void finish(Connection& connection, bool took);

    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<Connection> connections_;
};

}  // namespace studio
