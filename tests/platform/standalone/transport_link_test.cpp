#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/CurlHttpClient.h"

namespace brivel {
namespace {

TEST(PlatformLinkTest, TheTransportLinksAndRunsOnItsOwn) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);

    CurlHttpClient client("BrivelClient/0.2.0", false);
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    request.timeoutMs = 2000;
    const HttpResponse response = client.send(request);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.error, "could not connect to 127.0.0.1");
}

}  // namespace
}  // namespace brivel
