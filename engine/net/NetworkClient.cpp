#include "net/NetworkClient.h"

#include <enet/enet.h>

#include <chrono>
#include <mutex>

#include "core/Format.h"
#include "core/Log.h"

namespace brivel {

namespace {

std::mutex gEnetMutex;
int gEnetUsers = 0;

constexpr uint8_t kChannelReliable = 0;
constexpr uint8_t kChannelUnreliable = 1;
constexpr size_t kChannelCount = 2;
constexpr enet_uint32 kConnectData = 1;
constexpr enet_uint32 kDisconnectWaitMs = 300;
// Largest message accepted: a longest string with room for the fields around it.
constexpr size_t kMaxMessageBytes = 8 * 1024 * 1024;
// The whole polite disconnect never takes longer than this.
constexpr auto kDisconnectBudget = std::chrono::milliseconds(3000);

}  // namespace

NetworkClient::NetworkClient() {
    std::lock_guard lock(gEnetMutex);
    if (gEnetUsers++ == 0) {
        enet_initialize();
    }
}

NetworkClient::~NetworkClient() {
    disconnect();
    std::lock_guard lock(gEnetMutex);
    if (--gEnetUsers == 0) {
        enet_deinitialize();
    }
}

bool NetworkClient::connect(const std::string& hostName, uint16_t port, int timeoutMs, std::string& error) {
    disconnect();
    host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!host) {
        error = "could not create network host";
        return false;
    }
    host->maximumPacketSize = kMaxMessageBytes;
    ENetAddress address{};
    if (enet_address_set_host(&address, hostName.c_str()) != 0) {
        error = "could not resolve " + hostName;
        disconnect();
        return false;
    }
    address.port = port;
    peer = enet_host_connect(host, &address, kChannelCount, kConnectData);
    if (!peer) {
        error = "no available peers";
        disconnect();
        return false;
    }
    ENetEvent event;
    int got = enet_host_service(host, &event, timeoutMs > 0 ? static_cast<enet_uint32>(timeoutMs) : 0);
    if (got > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
        connected = true;
        enet_peer_timeout(peer, 32, 5000, 15000);
        Log::write(LogLevel::Info, "Net", format("Connected to %s:%u", hostName.c_str(), static_cast<unsigned>(port)));
        return true;
    }
    if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(event.packet);
    }
    error = "connection to " + hostName + ":" + std::to_string(port) + " timed out";
    enet_peer_reset(peer);
    peer = nullptr;
    disconnect();
    return false;
}

void NetworkClient::send(const std::vector<uint8_t>& bytes, bool reliable) {
    if (!peer || !connected) {
        return;
    }
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet) {
        return;
    }
    if (enet_peer_send(peer, reliable ? kChannelReliable : kChannelUnreliable, packet) != 0) {
        enet_packet_destroy(packet);
    }
}

void NetworkClient::poll(const std::function<void(const uint8_t* data, size_t size)>& onPacket) {
    bool lost = false;
    while (host) {
        ENetEvent event;
        if (enet_host_service(host, &event, 0) <= 0) {
            break;
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            // The callback may throw; the packet is freed either way.
            struct PacketGuard {
                ENetPacket* packet;
                ~PacketGuard() { enet_packet_destroy(packet); }
            } guard{event.packet};
            onPacket(event.packet->data, event.packet->dataLength);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            lost = true;
            break;
        }
    }
    if (lost) {
        connected = false;
        peer = nullptr;
        if (disconnectReason.empty()) {
            disconnectReason = "Lost connection to the game server";
        }
        Log::write(LogLevel::Warn, "Net", disconnectReason);
    }
}

void NetworkClient::flush() {
    if (host) {
        enet_host_flush(host);
    }
}

void NetworkClient::disconnect() {
    if (peer && connected && host) {
        enet_peer_disconnect(peer, 0);
        auto deadline = std::chrono::steady_clock::now() + kDisconnectBudget;
        bool done = false;
        while (!done) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            ENetEvent event;
            auto wait = static_cast<enet_uint32>(std::min<long long>(left.count(), kDisconnectWaitMs));
            int got = enet_host_service(host, &event, wait);
            if (got <= 0) {
                break;
            }
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                done = true;
            }
        }
        if (!done) {
            enet_peer_reset(peer);
        }
    }
    peer = nullptr;
    connected = false;
    if (host) {
        enet_host_destroy(host);
        host = nullptr;
    }
}

uint32_t NetworkClient::roundTripMs() const {
    return peer ? peer->roundTripTime : 0;
}

}  // namespace brivel
