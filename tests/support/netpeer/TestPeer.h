#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace brivel::test {

// One message the peer received, with how it travelled.
struct PeerMessage {
    std::vector<uint8_t> bytes;
    uint8_t channel = 0;
    bool reliable = false;
};

// A game server for tests: an ENet host on 127.0.0.1 that accepts one client and serves it on its
// own thread. Tests send with send() and read what arrived with next(); a responder, when set,
// answers each message on the peer's thread.
class TestPeer {
public:
    using Responder = std::function<void(const PeerMessage& message, TestPeer& peer)>;

    // Binds a free port; throws std::runtime_error when ENet cannot.
    explicit TestPeer(Responder responder = {});
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    uint16_t port() const { return port_; }
    // Queues one message for the client (dropped when none is connected).
    void send(const std::vector<uint8_t>& bytes, bool reliable = true);
    // The next received message within `timeoutMs`, or nothing.
    std::optional<PeerMessage> next(int timeoutMs = 2000);
    // Waits until the connected client's state is `connected`, within `timeoutMs`.
    bool waitConnected(bool connected, int timeoutMs = 2000);
    // Closes the connection politely once the queued messages are out (the client sees a
    // disconnect event).
    void disconnectClient();
    // Forgets the client without telling it.
    void dropClient();

private:
    void run();

    _ENetHost* host_ = nullptr;
    _ENetPeer* client_ = nullptr;
    uint16_t port_ = 0;
    Responder responder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PeerMessage> received_;
    std::deque<std::function<void()>> commands_;  // run on the peer's thread
    bool connected_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace brivel::test
