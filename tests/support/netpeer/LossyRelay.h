#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace brivel::test {

// A UDP relay on 127.0.0.1 between a client and a server port that drops a share of the
// datagrams and swaps neighbouring ones, both ways, with a seeded generator. ENet's reliable
// messages must survive it; unreliable ones may not.
class LossyRelay {
public:
    // Throws std::runtime_error when the sockets cannot be made.
    LossyRelay(uint16_t serverPort, double lossRate, double reorderRate, uint32_t seed);
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    // The port clients connect to.
    uint16_t port() const { return port_; }
    uint64_t dropped() const { return dropped_; }
    uint64_t forwarded() const { return forwarded_; }

private:
    void run();

    int front_ = -1;  // faces the client
    int back_ = -1;   // faces the server
    uint16_t port_ = 0;
    uint16_t serverPort_ = 0;  // the relay learns the client's address from its first datagram
    double lossRate_;
    double reorderRate_;
    uint32_t seed_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> forwarded_{0};
    std::thread thread_;
};

}  // namespace brivel::test
