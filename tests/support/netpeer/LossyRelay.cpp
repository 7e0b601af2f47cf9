#include "support/netpeer/LossyRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace brivel::test {

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int boundSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        throw std::runtime_error("lossy relay: no socket");
    }
    sockaddr_in address = loopback(0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("lossy relay: cannot bind");
    }
    return fd;
}

// One direction of the relay: drops, holds one datagram back to swap it with the next.
struct Lane {
    int fd = -1;
    sockaddr_in to{};
    bool known = false;
    std::optional<std::vector<uint8_t>> held;
    std::chrono::steady_clock::time_point heldSince;

    void deliver(const std::vector<uint8_t>& bytes) const {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

}  // namespace

LossyRelay::LossyRelay(uint16_t serverPort, double lossRate, double reorderRate, uint32_t seed)
    : lossRate_(lossRate), reorderRate_(reorderRate), seed_(seed) {
    front_ = boundSocket();
    back_ = boundSocket();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(front_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    serverPort_ = serverPort;
    thread_ = std::thread([this] { run(); });
}

LossyRelay::~LossyRelay() {
    stop_ = true;
    thread_.join();
    close(front_);
    close(back_);
}

void LossyRelay::run() {
    std::mt19937 random(seed_);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    Lane toServer{back_, loopback(serverPort_), true, std::nullopt, {}};
    Lane toClient{front_, {}, false, std::nullopt, {}};
    std::vector<uint8_t> buffer(65536);
    auto pass = [&](Lane& lane, std::vector<uint8_t> bytes) {
        if (chance(random) < lossRate_) {
            ++dropped_;
            return;
        }
        ++forwarded_;
        if (lane.held) {
            lane.deliver(bytes);  // the newer one overtakes the held one
            lane.deliver(*lane.held);
            lane.held.reset();
        } else if (chance(random) < reorderRate_) {
            lane.held = std::move(bytes);
            lane.heldSince = std::chrono::steady_clock::now();
        } else {
            lane.deliver(bytes);
        }
    };
    while (!stop_) {
        pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
        int ready = ::poll(fds, 2, 2);
        auto now = std::chrono::steady_clock::now();
        for (Lane* lane : {&toServer, &toClient}) {
            if (lane->held && now - lane->heldSince > std::chrono::milliseconds(10)) {
                lane->deliver(*lane->held);
                lane->held.reset();
            }
        }
        if (ready <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t got = recvfrom(front_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got > 0) {
                toClient.to = from;
                toClient.known = true;
                pass(toServer, std::vector<uint8_t>(buffer.begin(), buffer.begin() + got));
            }
        }
        if (fds[1].revents & POLLIN) {
            ssize_t got = recv(back_, buffer.data(), buffer.size(), 0);
            if (got > 0 && toClient.known) {
                pass(toClient, std::vector<uint8_t>(buffer.begin(), buffer.begin() + got));
            }
        }
    }
}

}  // namespace brivel::test
