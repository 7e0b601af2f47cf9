#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace brivel {

// The client's one ENet connection to a game server: reliable messages on channel 0,
// unreliable ones on channel 1, one message per packet. One thread at a time.
class NetworkClient {
public:
    // Starts ENet for the process when this is its first client.
    NetworkClient();
    // Disconnects; stops ENet when this was the process's last client.
    ~NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    _ENetHost* host = nullptr;
    _ENetPeer* peer = nullptr;
    bool connected = false;
    std::string disconnectReason;  // why the connection ended; kept afterwards

    // Ends any earlier connection, then connects within `timeoutMs`. False with `error` ("could
    // not create network host", "could not resolve <host>", "no available peers", "connection
    // to <host>:<port> timed out"), leaving no host.
    bool connect(const std::string& hostName, uint16_t port, int timeoutMs, std::string& error);
    // Queues one message; dropped silently unless connected. It leaves at the next flush or poll.
    void send(const std::vector<uint8_t>& bytes, bool reliable);
    // Hands every pending packet to `onPacket` without waiting; notices a lost connection.
    void poll(const std::function<void(const uint8_t* data, size_t size)>& onPacket);
    // Sends the queued packets now.
    void flush();
    // Closes the connection politely, waiting at most 3 s in all, and drops the host.
    void disconnect();
    // The measured round trip in milliseconds; 0 without a peer.
    uint32_t roundTripMs() const;
};

}  // namespace brivel
