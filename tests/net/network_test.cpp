#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "classes/Remotes.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "core/Workspace.h"
#include "net/ClientReplicator.h"
#include "net/NetworkClient.h"
#include "support/netpeer/LossyRelay.h"
#include "support/netpeer/ServerBytes.h"
#include "support/netpeer/TestPeer.h"

using brivel::test::LossyRelay;
using brivel::test::PeerMessage;
using brivel::test::ServerBytes;
using brivel::test::TestPeer;

namespace {

// Polls the client into the replicator until `done` or the time is up.
template <class Done>
bool pump(brivel::NetworkClient& client, brivel::ClientReplicator* replicator, Done done, int timeoutMs = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        client.poll([&](const uint8_t* data, size_t size) {
            if (replicator) {
                replicator->handleMessage(data, size);
            }
        });
        client.flush();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

TEST(NetworkClient, ConnectFailures) {
    brivel::NetworkClient client;
    std::string error;
    EXPECT_FALSE(client.connect("no-such-host.invalid", 1234, 200, error));
    EXPECT_EQ(error, "could not resolve no-such-host.invalid");
    EXPECT_EQ(client.host, nullptr);

    uint16_t silentPort;
    {
        TestPeer closed;  // a port that surely has nothing behind it once the peer is gone
        silentPort = closed.port();
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.connect("127.0.0.1", silentPort, 200, error));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(error, "connection to 127.0.0.1:" + std::to_string(silentPort) + " timed out");
    EXPECT_EQ(client.host, nullptr);
    EXPECT_EQ(client.roundTripMs(), 0u);
    client.send({1, 2, 3}, true);  // not connected: nothing happens
    bool called = false;
    client.poll([&](const uint8_t*, size_t) { called = true; });
    EXPECT_FALSE(called);
}

TEST(NetworkClient, ChannelsFlagsAndAFirstClientGoneBeforeTheSecond) {
    TestPeer peer;
    auto first = std::make_unique<brivel::NetworkClient>();
    brivel::NetworkClient second;
    first.reset();  // ENet stays up for the second client
    std::string error;
    ASSERT_TRUE(second.connect("127.0.0.1", peer.port(), 2000, error)) << error;
    second.send({0xAA}, true);
    second.send({0xBB}, false);
    second.flush();
    std::optional<PeerMessage> a = peer.next();
    std::optional<PeerMessage> b = peer.next();
    ASSERT_TRUE(a && b);
    if (a->bytes[0] != 0xAA) {
        std::swap(a, b);
    }
    EXPECT_EQ(a->channel, 0);
    EXPECT_TRUE(a->reliable);
    EXPECT_EQ(b->bytes, std::vector<uint8_t>{0xBB});
    EXPECT_EQ(b->channel, 1);
    EXPECT_FALSE(b->reliable);
}

// The whole join from the peer: Hello out, Welcome and the tree in, Pong back; then a kick and
// the disconnect behind it keep the kick's reason.
TEST(NetworkClient, JoinPingKickAndDisconnect) {
    TestPeer peer([](const PeerMessage& message, TestPeer& server) {
        if (message.bytes.empty() || message.bytes[0] != 1) {
            return;
        }
        server.send(ServerBytes::welcome(5, "Ann", "job", 1.7e9).bytes);
        server.send(ServerBytes::create(3, 2, "Part", "Brick").bytes);  // child before its parent
        server.send(ServerBytes::create(2, 1, "Model", "House").bytes);
        server.send(ServerBytes::create(1, 0, "Workspace", "Workspace").bytes);
        server.send(ServerBytes::ping(7).bytes);
        server.send(ServerBytes::loaded().bytes);
    });
    auto model = brivel::DataModel::create();
    brivel::NetworkClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port(), 2000, error)) << error;
    brivel::ClientReplicator replicator(*model, [&](const std::vector<uint8_t>& bytes, bool reliable) {
        client.send(bytes, reliable);
    });
    replicator.onKicked = [&](const std::string& reason) { client.disconnectReason = reason; };
    replicator.sendHello("token", 42, 7);
    client.flush();
    ASSERT_TRUE(pump(client, &replicator, [&] { return replicator.loaded; }));
    auto house = model->workspace()->findFirstChild("House");
    ASSERT_TRUE(house);
    EXPECT_TRUE(house->findFirstChild("Brick"));

    std::optional<PeerMessage> hello = peer.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->bytes, ServerBytes(1).u32(1).str("token").i64(42).i32(7).str("0.2.0").bytes);
    std::optional<PeerMessage> pong = peer.next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->bytes, ServerBytes(6).i64(7).bytes);

    peer.send(ServerBytes::kick("Server is full").bytes);
    peer.disconnectClient();
    ASSERT_TRUE(pump(client, &replicator, [&] { return !client.connected; }));
    EXPECT_EQ(client.disconnectReason, "Server is full");
    EXPECT_EQ(client.peer, nullptr);
    EXPECT_NE(client.host, nullptr);
    client.send({1}, true);  // lost: dropped quietly
}

TEST(NetworkClient, LostConnectionIsReportedOnce) {
    TestPeer peer;
    brivel::NetworkClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port(), 2000, error)) << error;
    client.flush();  // the peer knows the client only once our acknowledgement arrives
    ASSERT_TRUE(peer.waitConnected(true));
    std::vector<std::string> warnings;
    brivel::Log::setSink([&](brivel::LogLevel level, std::string_view, std::string_view message) {
        if (level == brivel::LogLevel::Warn) {
            warnings.emplace_back(message);
        }
    });
    peer.disconnectClient();
    bool lost = pump(client, nullptr, [&] { return !client.connected; });
    client.poll([](const uint8_t*, size_t) {});
    brivel::Log::setSink({});
    ASSERT_TRUE(lost);
    EXPECT_EQ(client.disconnectReason, "Lost connection to the game server");
    EXPECT_EQ(warnings, std::vector<std::string>{"Lost connection to the game server"});
}

TEST(NetworkClient, DisconnectFromAPeerThatNeverAnswersIsBounded) {
    TestPeer peer;
    brivel::NetworkClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port(), 2000, error)) << error;
    client.flush();  // the peer counts the connection once our acknowledgement arrives
    ASSERT_TRUE(peer.waitConnected(true));
    peer.dropClient();  // the peer forgets the client without a word
    ASSERT_TRUE(peer.waitConnected(false));
    auto start = std::chrono::steady_clock::now();
    client.disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
    EXPECT_EQ(client.host, nullptr);
}

// Reliable traffic survives datagram loss and reordering on the way, both ways, in order.
TEST(NetworkClient, LossyRelayKeepsReliableTrafficIntact) {
    for (double loss : {0.05, 0.20}) {
        SCOPED_TRACE(loss);
        TestPeer peer([](const PeerMessage& message, TestPeer& server) {
            if (message.reliable) {
                server.send(message.bytes, true);  // echo
            }
        });
        LossyRelay relay(peer.port(), loss, 0.1, 1234);
        brivel::NetworkClient client;
        std::string error;
        ASSERT_TRUE(client.connect("127.0.0.1", relay.port(), 5000, error)) << error;
        constexpr int kCount = 100;
        for (int i = 0; i < kCount; ++i) {
            client.send(ServerBytes(2).u32(static_cast<uint32_t>(i)).bytes, true);
            client.send(ServerBytes(9).u32(static_cast<uint32_t>(i)).bytes, false);
        }
        client.flush();
        std::vector<uint32_t> echoed;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (echoed.size() < kCount && std::chrono::steady_clock::now() < until) {
            client.poll([&](const uint8_t* data, size_t size) {
                ASSERT_EQ(size, 5u);
                echoed.push_back(data[1] | data[2] << 8 | data[3] << 16 | static_cast<uint32_t>(data[4]) << 24);
            });
            client.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(echoed.size(), static_cast<size_t>(kCount));
        for (int i = 0; i < kCount; ++i) {
            EXPECT_EQ(echoed[i], static_cast<uint32_t>(i));
        }
        EXPECT_GT(relay.dropped(), 0u);
    }
}
