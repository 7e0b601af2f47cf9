#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "classes/Remotes.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "core/Workspace.h"
#include "net/ClientReplicator.h"
#include "net/Codec.h"
#include "net/LoopbackTransport.h"
#include "net/NetworkClient.h"
#include "support/ProcessMemory.h"
#include "support/netpeer/ServerBytes.h"
#include "support/netpeer/TestPeer.h"

using brivel::test::ServerBytes;

namespace {

// Values of the kinds a game sends most, read back one after another.
void BM_DecodeValues(benchmark::State& state) {
    ServerBytes bytes;
    constexpr int kValues = 4096;
    for (int i = 0; i < kValues; ++i) {
        switch (i % 4) {
        case 0: bytes.numberValue(i); break;
        case 1: bytes.boolValue(true); break;
        case 2: bytes.stringValue("Humanoid"); break;
        default: bytes.vector3Value(i, 2, 3); break;
        }
    }
    auto resolve = [](uint32_t) { return std::shared_ptr<brivel::Instance>(); };
    std::function<std::shared_ptr<brivel::Instance>(uint32_t)> resolver = resolve;
    for (auto _ : state) {
        brivel::net::Reader reader(bytes.bytes.data(), bytes.bytes.data() + bytes.bytes.size());
        for (int i = 0; i < kValues; ++i) {
            benchmark::DoNotOptimize(reader.value(resolver, 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DecodeValues);

// Peak memory that one large FireClient costs the client, as a multiple of its size: the hostile
// one of 61 tables of 65,536 (true, true) pairs (7.6 MB, refused), and lists of flags of about the
// same size (accepted). Counters: "bytes" the message's size, "peakPerByte" the rise of the
// process's peak resident set over it.
void BM_FireClientPeakMemory(benchmark::State& state) {
    const bool hostile = state.range(0) != 0;
    ServerBytes message(0x45);
    message.u32(5).u8(hostile ? 61 : 11);
    for (int table = 0; table < (hostile ? 61 : 11); ++table) {
        message.tableValue(65536);
        for (uint32_t i = 0; i < 65536; ++i) {
            if (hostile)
                message.boolValue(true).boolValue(true);
            else
                message.numberValue(i).boolValue(true);
        }
    }
    double rise = 0;
    bool refused = false;
    for (auto _ : state) {
        auto model = brivel::DataModel::create();
        brivel::ClientReplicator replicator(*model, [](const std::vector<uint8_t>&, bool) {});
        for (const ServerBytes& setup :
             {ServerBytes::create(1, 0, "Workspace", "Workspace"), ServerBytes::create(5, 1, "RemoteEvent", "Event")})
            replicator.handleMessage(setup.bytes.data(), setup.bytes.size());
        brivel::test::resetPeak();
        const double before = static_cast<double>(brivel::test::statusBytes("VmRSS"));
        replicator.handleMessage(message.bytes.data(), message.bytes.size());
        rise = static_cast<double>(brivel::test::statusBytes("VmHWM")) - before;
        refused = !replicator.protocolError.empty();
    }
    state.counters["bytes"] = static_cast<double>(message.bytes.size());
    state.counters["peakPerByte"] = rise / static_cast<double>(message.bytes.size());
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_FireClientPeakMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// A join of 10,000 parts from the test peer over loopback ENet, parents first or children first.
void BM_JoinParts(benchmark::State& state) {
    const bool childrenFirst = state.range(0) != 0;
    constexpr uint32_t kParts = 10000;
    std::vector<std::vector<uint8_t>> messages;
    messages.push_back(ServerBytes::create(1, 0, "Workspace", "Workspace").bytes);
    for (uint32_t i = 0; i < kParts / 10; ++i) {
        uint32_t model = 2 + i * 10;
        messages.push_back(ServerBytes::create(model, 1, "Model", "M").bytes);
        for (uint32_t j = 1; j < 10; ++j) {
            messages.push_back(ServerBytes::create(model + j, model, "Part", "P", 2)
                                   .property("Transparency").numberValue(0.5)
                                   .property("Size").vector3Value(2, 2, 2)
                                   .bytes);
        }
    }
    if (childrenFirst) {
        std::reverse(messages.begin(), messages.end());
    }
    messages.push_back(ServerBytes::loaded().bytes);
    brivel::Log::setSink({});
    for (auto _ : state) {
        brivel::test::TestPeer peer([&](const brivel::test::PeerMessage& message, brivel::test::TestPeer& server) {
            if (!message.bytes.empty() && message.bytes[0] == 1) {
                for (const auto& m : messages) {
                    server.send(m);
                }
            }
        });
        auto dataModel = brivel::DataModel::create();
        brivel::NetworkClient client;
        std::string error;
        if (!client.connect("127.0.0.1", peer.port(), 2000, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        brivel::ClientReplicator replicator(*dataModel, [&](const std::vector<uint8_t>& b, bool r) { client.send(b, r); });
        auto start = std::chrono::steady_clock::now();
        replicator.sendHello("t", 1, 1);
        client.flush();
        auto until = start + std::chrono::seconds(30);
        while (!replicator.loaded && std::chrono::steady_clock::now() < until) {
            client.poll([&](const uint8_t* data, size_t size) { replicator.handleMessage(data, size); });
            client.flush();
        }
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!replicator.loaded || replicator.instances.size() != kParts + 1) {
            state.SkipWithError("join incomplete");
            return;
        }
    }
    state.counters["parts"] = kParts;
}
BENCHMARK(BM_JoinParts)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 10,000 FireServer calls queued in the loopback and delivered by one flush.
void BM_LoopbackFireServerFlush(benchmark::State& state) {
    auto dataModel = brivel::DataModel::create();
    auto event = std::make_shared<brivel::RemoteEvent>();
    event->setParent(dataModel);
    int received = 0;
    event->OnServerEvent.add([&](const std::vector<brivel::Value>&) { ++received; }, false);
    brivel::LoopbackTransport transport(*dataModel);
    std::vector<brivel::Value> args = {brivel::Value(1.0), brivel::Value("jump"), brivel::Value(brivel::Vec3{1, 2, 3})};
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            transport.fireServer(*event, args);
        }
        transport.flush();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_LoopbackFireServerFlush)->Unit(benchmark::kMillisecond);

}  // namespace
