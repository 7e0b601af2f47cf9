#include "support/netpeer/TestPeer.h"

#include <enet/enet.h>

#include <chrono>
#include <stdexcept>

namespace brivel::test {

TestPeer::TestPeer(Responder responder) : responder_(std::move(responder)) {
    enet_initialize();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    host_ = enet_host_create(&address, 1, 2, 0, 0);
    if (!host_) {
        throw std::runtime_error("test peer: could not create an ENet host");
    }
    port_ = host_->address.port;
    thread_ = std::thread([this] { run(); });
}

TestPeer::~TestPeer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
    enet_host_destroy(host_);
}

void TestPeer::send(const std::vector<uint8_t>& bytes, bool reliable) {
    std::lock_guard lock(mutex_);
    commands_.push_back([this, bytes, reliable] {
        if (!client_) {
            return;
        }
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(client_, reliable ? 0 : 1, packet);
    });
}

std::optional<PeerMessage> TestPeer::next(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !received_.empty(); })) {
        return std::nullopt;
    }
    PeerMessage message = std::move(received_.front());
    received_.pop_front();
    return message;
}

bool TestPeer::waitConnected(bool connected, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this, connected] { return connected_ == connected; });
}

void TestPeer::disconnectClient() {
    std::lock_guard lock(mutex_);
    commands_.push_back([this] {
        if (client_) {
            enet_peer_disconnect_later(client_, 0);
        }
    });
}

void TestPeer::dropClient() {
    std::lock_guard lock(mutex_);
    commands_.push_back([this] {
        if (client_) {
            enet_peer_reset(client_);
            client_ = nullptr;
            connected_ = false;
            changed_.notify_all();
        }
    });
}

void TestPeer::run() {
    for (;;) {
        std::deque<std::function<void()>> commands;
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                return;
            }
            commands.swap(commands_);
            for (auto& command : commands) {
                command();  // under the lock: they touch connected_
            }
        }
        enet_host_flush(host_);
        ENetEvent event;
        int got = enet_host_service(host_, &event, 1);
        while (got > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                std::lock_guard lock(mutex_);
                client_ = event.peer;
                connected_ = true;
                changed_.notify_all();
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                std::lock_guard lock(mutex_);
                client_ = nullptr;
                connected_ = false;
                changed_.notify_all();
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                PeerMessage message;
                message.bytes.assign(event.packet->data, event.packet->data + event.packet->dataLength);
                message.channel = event.channelID;
                message.reliable = (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
                enet_packet_destroy(event.packet);
                if (responder_) {
                    responder_(message, *this);
                }
                std::lock_guard lock(mutex_);
                received_.push_back(std::move(message));
                changed_.notify_all();
            }
            got = enet_host_check_events(host_, &event);
        }
    }
}

}  // namespace brivel::test
