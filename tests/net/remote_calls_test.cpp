#include "ReplicatorFixture.h"
#include "classes/Player.h"
#include "classes/Folder.h"
#include "classes/Remotes.h"
#include "core/ScriptError.h"
#include "core/Workspace.h"

using brivel::test::ReplicatorFixture;
using brivel::test::ServerBytes;

namespace {

class RemoteCalls : public ReplicatorFixture {
protected:
    void SetUp() override {
        ReplicatorFixture::SetUp();
        receive(ServerBytes::create(1, 0, "Workspace", "Workspace"));
        receive(ServerBytes::create(20, 1, "RemoteEvent", "Ev"));
        receive(ServerBytes::create(21, 1, "UnreliableRemoteEvent", "Fast"));
        receive(ServerBytes::create(22, 1, "RemoteFunction", "Fn"));
        receive(ServerBytes::create(23, 1, "Part", "P"));
        event = std::dynamic_pointer_cast<brivel::RemoteEvent>(replicator.byNetId(20));
        fast = std::dynamic_pointer_cast<brivel::RemoteEvent>(replicator.byNetId(21));
        function = std::dynamic_pointer_cast<brivel::RemoteFunction>(replicator.byNetId(22));
        ASSERT_TRUE(event && fast && function);
        sent.clear();
    }

    std::shared_ptr<brivel::RemoteEvent> event;
    std::shared_ptr<brivel::RemoteEvent> fast;
    std::shared_ptr<brivel::RemoteFunction> function;
};

std::string scriptError(const std::function<void()>& call) {
    try {
        call();
    } catch (const brivel::ScriptError& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace

TEST_F(RemoteCalls, FireServerBytesAndChannels) {
    auto mine = std::make_shared<brivel::Folder>();
    replicator.fireServer(*event, {brivel::Value(1.5), brivel::Value(mine), brivel::Value(replicator.byNetId(23)),
                                   brivel::Value(dataModel)});
    replicator.fireServer(*fast, {});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes,
              ServerBytes(2).u32(20).u8(4).numberValue(1.5).instanceValue(0xFFFFFFFF).instanceValue(23).instanceValue(0).bytes);
    EXPECT_TRUE(sent[0].reliable);
    EXPECT_FALSE(sent[1].reliable);

    auto local = std::make_shared<brivel::RemoteEvent>();
    local->setParent(dataModel->workspace()->shared_from_this());
    EXPECT_EQ(scriptError([&] { replicator.fireServer(*local, {}); }),
              "RemoteEvent Workspace.RemoteEvent does not exist on the server");
    std::vector<brivel::Value> tooMany(256, brivel::Value(1.0));
    EXPECT_EQ(scriptError([&] { replicator.fireServer(*event, tooMany); }), "too many arguments to send (max 255)");
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(RemoteCalls, ServerOnlyOperationsRefuse) {
    brivel::Player player;
    EXPECT_EQ(scriptError([&] { replicator.fireClient(*event, player, {}); }),
              "FireClient can only be called from the server");
    EXPECT_EQ(scriptError([&] { replicator.fireAllClients(*event, {}); }),
              "FireAllClients can only be called from the server");
    std::string error;
    replicator.invokeClient(*function, player, {}, [&](bool ok, std::vector<brivel::Value>, std::string e) {
        EXPECT_FALSE(ok);
        error = e;
    });
    EXPECT_EQ(error, "InvokeClient can only be called from the server");
    EXPECT_TRUE(sent.empty());
}

TEST_F(RemoteCalls, InvokeServerPairsCallIdsWithResults) {
    std::vector<std::string> answers;
    auto record = [&](const char* tag) {
        return [&answers, tag](bool ok, std::vector<brivel::Value> results, std::string error) {
            answers.push_back(std::string(tag) + (ok ? " ok " + std::to_string(results.size()) : " failed " + error));
        };
    };
    replicator.invokeServer(*function, {brivel::Value("a")}, record("first"));
    replicator.invokeServer(*function, {}, record("second"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, ServerBytes(3).u32(22).u32(1).u8(1).stringValue("a").bytes);
    EXPECT_EQ(sent[1].bytes, ServerBytes(3).u32(22).u32(2).u8(0).bytes);

    receive(ServerBytes(0x47).u32(99).u8(1).u8(0));  // nobody waits for 99
    receive(ServerBytes(0x47).u32(2).u8(0).str("nope"));
    receive(ServerBytes(0x47).u32(1).u8(2).u8(2).numberValue(1).boolValue(true));  // ok 2 counts as success
    EXPECT_EQ(answers, (std::vector<std::string>{"second failed nope", "first ok 2"}));
    EXPECT_TRUE(replicator.pendingInvokes.empty());

    // A malformed result leaves the call waiting.
    replicator.invokeServer(*function, {}, record("third"));
    receive(ServerBytes(0x47).u32(3).u8(1).u8(1).u8(0x20));
    EXPECT_EQ(replicator.pendingInvokes.size(), 1u);
}

TEST_F(RemoteCalls, InvokeServerFailuresLeaveNoCallbackWaiting) {
    auto local = std::make_shared<brivel::RemoteFunction>();
    std::string error;
    replicator.invokeServer(*local, {}, [&](bool, std::vector<brivel::Value>, std::string e) { error = e; });
    EXPECT_EQ(error, "RemoteFunction RemoteFunction does not exist on the server");

    auto deep = brivel::Value(1.0);
    for (int i = 0; i < 40; ++i) {
        auto table = std::make_shared<brivel::ValueTable>();
        table->entries.emplace_back(1.0, deep);
        deep = table;
    }
    EXPECT_THROW(replicator.invokeServer(*function, {deep}, [](bool, std::vector<brivel::Value>, std::string) {}),
                 std::length_error);
    EXPECT_TRUE(replicator.pendingInvokes.empty());
    EXPECT_TRUE(sent.empty());
    // The call id stays used.
    replicator.invokeServer(*function, {}, [](bool, std::vector<brivel::Value>, std::string) {});
    EXPECT_EQ(sent.back().bytes, ServerBytes(3).u32(22).u32(2).u8(0).bytes);
}

TEST_F(RemoteCalls, FireClientReachesOnlyRemoteEvents) {
    std::vector<brivel::Value> got;
    event->OnClientEvent.add([&](const std::vector<brivel::Value>& args) { got = args; }, false);
    receive(ServerBytes(0x45).u32(20).u8(3).stringValue("hi").instanceValue(23).instanceValue(555));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].get<std::string>(), "hi");
    EXPECT_EQ(got[1].asInstance(), replicator.byNetId(23));
    EXPECT_TRUE(got[2].isNil());  // unknown ids arrive as nil
    int unreliableFires = 0;
    fast->OnClientEvent.add([&](const std::vector<brivel::Value>&) { ++unreliableFires; }, false);
    receive(ServerBytes(0x45).u32(21).u8(0));
    EXPECT_EQ(unreliableFires, 1);
    receive(ServerBytes(0x45).u32(23).u8(1).numberValue(1));  // a Part: read, nothing else
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteCalls, InvokeClientIsAnsweredByTheHandlerOrAtOnce) {
    receive(ServerBytes(0x46).u32(22).u32(7).u8(0));
    receive(ServerBytes(0x46).u32(999).u32(8).u8(0));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, ServerBytes(4).u32(7).u8(0).str("OnClientInvoke is not set").bytes);
    EXPECT_EQ(sent[1].bytes, ServerBytes(4).u32(8).u8(0).str("OnClientInvoke is not set").bytes);
    EXPECT_TRUE(sent[0].reliable);

    brivel::InvokeReply later;
    function->clientInvoke = [&](const std::vector<brivel::Value>& args, brivel::InvokeReply reply) {
        EXPECT_EQ(args.size(), 1u);
        later = std::move(reply);
    };
    receive(ServerBytes(0x46).u32(22).u32(9).u8(1).numberValue(3));
    EXPECT_EQ(sent.size(), 2u);
    ASSERT_TRUE(later);
    later(true, {brivel::Value(6.0)}, "");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].bytes, ServerBytes(4).u32(9).u8(1).u8(1).numberValue(6).bytes);
    // Results that cannot be sent still answer, with the reason.
    receive(ServerBytes(0x46).u32(22).u32(10).u8(1).numberValue(3));
    later(true, std::vector<brivel::Value>(256, brivel::Value(1.0)), "");
    EXPECT_EQ(sent.back().bytes, ServerBytes(4).u32(10).u8(0).str("too many arguments to send (max 255)").bytes);
}

TEST_F(RemoteCalls, ARepliesAfterTheReplicatorIsGoneSendNothing) {
    brivel::InvokeReply later;
    int sends = 0;
    {
        brivel::ClientReplicator shortLived(*dataModel, [&](const std::vector<uint8_t>&, bool) { ++sends; });
        auto fn = std::make_shared<brivel::RemoteFunction>();
        auto create = ServerBytes::create(40, 0xFFFFFFFF, "RemoteFunction", "F");
        shortLived.handleMessage(create.bytes.data(), create.bytes.size());
        auto made = std::dynamic_pointer_cast<brivel::RemoteFunction>(shortLived.byNetId(40));
        made->clientInvoke = [&](const std::vector<brivel::Value>&, brivel::InvokeReply reply) { later = reply; };
        auto invoke = ServerBytes(0x46).u32(40).u32(1).u8(0);
        shortLived.handleMessage(invoke.bytes.data(), invoke.bytes.size());
    }
    ASSERT_TRUE(later);
    later(true, {}, "");
    EXPECT_EQ(sends, 0);
}
