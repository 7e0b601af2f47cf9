// Handing a link to the studio that already runs: the socket, its messages, its peers.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "studio/shell/SingleInstance.h"
#include "studio/shell/TempDataFolder.h"

namespace studio::test {
namespace {

using namespace std::chrono_literals;

class SingleInstanceTest : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        socketPath = folder / "studio.sock";
    }

    // Sends on another thread while this one polls the listener, as the first studio's frames do.
    bool sendWhilePolling(const std::string& link, std::vector<std::string>& received, bool answer = true) {
        auto sent = std::async(std::launch::async, [&] { return sendLinkToRunningStudio(socketPath, link, 3000ms); });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (sent.wait_for(5ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
            listener.poll([&](const std::string& got) {
                received.push_back(got);
                return answer;
            });
        }
        return sent.get();
    }

    // A raw connection that writes `bytes` and returns the answer byte, or -1 when none came.
    int rawExchange(const std::string& bytes, std::vector<std::string>& received) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        timeval timeout{0, 10000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char answer = 0;
        int result = -1;
        for (int round = 0; round < 200 && result < 0; ++round) {
            listener.poll([&](const std::string& got) {
                received.push_back(got);
                return true;
            });
            const ssize_t got = ::recv(fd, &answer, 1, 0);
            if (got == 1) result = answer;
            if (got == 0) result = -2;
        }
        ::close(fd);
        return result;
    }

    static std::string message(const std::string& tag, std::uint32_t size, const std::string& body) {
        std::string bytes = tag;
        for (int shift : {24, 16, 8, 0}) bytes += static_cast<char>(size >> shift & 0xff);
        return bytes + body;
    }

    std::filesystem::path socketPath;
    LinkListener listener;
};

TEST_F(SingleInstanceTest, TheFirstStudioTakesALinkAsWrittenAndTheSecondLearnsSo) {
    std::string error;
    ASSERT_TRUE(listener.listen(socketPath, error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::vector<std::string> received;
    EXPECT_TRUE(sendWhilePolling("BRIVEL-STUDIO://SignIn?token=AbC%20d", received));
    EXPECT_EQ(received, std::vector<std::string>{"BRIVEL-STUDIO://SignIn?token=AbC%20d"});

    // The largest link fits; what the receiver refuses counts as not delivered.
    received.clear();
    const std::string largest = "brivel-studio:" + std::string(kMaxLinkBytes - 14, 'x');
    EXPECT_TRUE(sendWhilePolling(largest, received));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), kMaxLinkBytes);
    EXPECT_FALSE(sendWhilePolling("brivel-studio:refused", received, false));

    listener.close();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(SingleInstanceTest, WithoutAListenerOrWithABadLinkNothingIsDelivered) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(sendLinkToRunningStudio(socketPath, "brivel-studio:x"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

    std::string error;
    ASSERT_TRUE(listener.listen(socketPath, error)) << error;
    std::vector<std::string> received;
    EXPECT_FALSE(sendWhilePolling("", received));
    EXPECT_FALSE(sendWhilePolling(std::string(kMaxLinkBytes + 1, 'x'), received));
    EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstanceTest, MessagesWithAWrongTagOrLengthAreRefused) {
    std::string error;
    ASSERT_TRUE(listener.listen(socketPath, error)) << error;
    std::vector<std::string> received;
    EXPECT_EQ(rawExchange(message("BVSX", 3, "abc"), received), 0);
    EXPECT_EQ(rawExchange(message("BVST", 0, ""), received), 0);
    EXPECT_EQ(rawExchange(message("BVST", 8192, std::string(8192, 'x')), received), 0);
    EXPECT_EQ(rawExchange(message("BVST", 3, "abcdef"), received), 0);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(rawExchange(message("BVST", 3, "abc"), received), 1);
    EXPECT_EQ(received, std::vector<std::string>{"abc"});
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefusedBeforeAnythingIsRead) {
    std::string error;
    ASSERT_TRUE(listener.listen(socketPath, error)) << error;
    // The peer is this process's user; the listener is told to accept only some other user.
    listener.acceptedUser = ::geteuid() + 1;
    std::vector<std::string> received;
    EXPECT_FALSE(sendWhilePolling("brivel-studio://signin?token=attacker", received));
    EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstanceTest, ALinkIsNeverSentToAListenerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
    // Another user's process listening where the studio's socket goes: it reports how many bytes
    // it was sent.
    int ready[2];
    int report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        // The listener's user is the one it has when it starts listening.
        const bool listening = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                               ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::listen(fd, 1) == 0;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], listening ? "1" : "0", 1);
        if (!listening) _exit(1);
        pollfd waiting{fd, POLLIN, 0};
        int received = -1;
        if (::poll(&waiting, 1, 10000) == 1) {
            const int peer = ::accept(fd, nullptr, nullptr);
            timeval limit{10, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            received = 0;
            char buffer[256];
            for (ssize_t got; (got = ::recv(peer, buffer, sizeof buffer, 0)) > 0;) received += static_cast<int>(got);
        }
        [[maybe_unused]] const ssize_t reported = ::write(report[1], &received, sizeof received);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(report[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');

    EXPECT_FALSE(sendLinkToRunningStudio(socketPath, "brivel-studio://signin?token=secret", 2000ms));
    int received = -1;
    EXPECT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ::close(ready[0]);
    ::close(report[0]);
}

TEST_F(SingleInstanceTest, ASlowPeerDoesNotHoldUpTheNextOne) {
    std::string error;
    ASSERT_TRUE(listener.listen(socketPath, error)) << error;
    // Half a header, then silence.
    const int slow = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(slow, "BVST", 4, MSG_NOSIGNAL), 4);
    std::vector<std::string> received;
    EXPECT_TRUE(sendWhilePolling("brivel-studio:next", received));
    EXPECT_EQ(received, std::vector<std::string>{"brivel-studio:next"});
    ::close(slow);
}

TEST_F(SingleInstanceTest, ASocketLeftByAnEndedStudioIsReplacedButALiveOneIsNot) {
    // A bound socket whose owner went away leaves its file behind.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(socketPath));
    std::string error;
    ASSERT_TRUE(listener.listen(socketPath, error)) << error;

    LinkListener second;
    EXPECT_FALSE(second.listen(socketPath, error));
    EXPECT_NE(error.find("another studio listens"), std::string::npos) << error;
    EXPECT_TRUE(listener.listening());

    // Something that is not a socket is never removed.
    listener.close();
    std::filesystem::create_directories(socketPath);
    EXPECT_FALSE(second.listen(socketPath, error));
    EXPECT_TRUE(std::filesystem::is_directory(socketPath));
}

TEST_F(SingleInstanceTest, ADataFolderTooDeepForASocketAddressUsesTheRuntimeFolder) {
    EXPECT_EQ(instanceSocketPath(folder), folder / "studio.sock");
    const std::filesystem::path deep = folder / std::string(120, 'd');
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    const std::filesystem::path fallback = instanceSocketPath(deep);
    EXPECT_EQ(fallback.parent_path(), folder);
    EXPECT_TRUE(fallback.filename().string().starts_with("brivel-studio-")) << fallback;
    // The same folder always gives the same name; another folder another one.
    EXPECT_EQ(instanceSocketPath(deep), fallback);
    EXPECT_NE(instanceSocketPath(folder / std::string(121, 'd')), fallback);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(instanceSocketPath(deep).empty());
}

}  // namespace
}  // namespace studio::test
