#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/WindowShown.h"
#include "platform/platform_temp_dir.h"

namespace brivel {
namespace {

TEST(WindowShownTest, SignalsOnceOverTheNamedSocketOnly) {
    // A descriptor that is not a socket gets nothing, and the variable is gone afterwards.
    test::TempDir temp;
    const std::string file = temp.write("not-a-socket", "");
    const int fileFd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fileFd, 3);
    setenv(kWindowShownFdVariable, std::to_string(fileFd).c_str(), 1);
    notifyWindowShown();
    EXPECT_EQ(std::getenv(kWindowShownFdVariable), nullptr);
    EXPECT_EQ(lseek(fileFd, 0, SEEK_END), 0);
    close(fileFd);

    for (const char* bad : {"", "2", "7x", "-1", "99999999999"}) {
        setenv(kWindowShownFdVariable, bad, 1);
        notifyWindowShown();
        EXPECT_EQ(std::getenv(kWindowShownFdVariable), nullptr) << bad;
    }

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    setenv(kWindowShownFdVariable, std::to_string(pair[1]).c_str(), 1);
    notifyWindowShown();
    notifyWindowShown();  // nothing more
    char bytes[4] = {};
    EXPECT_EQ(recv(pair[0], bytes, sizeof bytes, 0), 1);
    EXPECT_EQ(bytes[0], '1');
    EXPECT_EQ(recv(pair[0], bytes, sizeof bytes, 0), 0);  // the client's end is closed
    EXPECT_EQ(std::getenv(kWindowShownFdVariable), nullptr);
    close(pair[0]);
}

}  // namespace
}  // namespace brivel
