#include <gtest/gtest.h>

#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Remotes.h"
#include "core/DataModel.h"
#include "core/ScriptError.h"
#include "net/LoopbackTransport.h"

namespace {

class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        players = std::dynamic_pointer_cast<brivel::Players>(dataModel->getService("Players"));
        event->setParent(dataModel);
        function->setParent(dataModel);
    }
    std::shared_ptr<brivel::Player> joinLocalPlayer() {
        auto player = std::make_shared<brivel::Player>();
        player->setParent(players);
        players->setLocalPlayer(player);
        return player;
    }

    std::shared_ptr<brivel::DataModel> dataModel = brivel::DataModel::create();
    std::shared_ptr<brivel::Players> players;
    std::shared_ptr<brivel::RemoteEvent> event = std::make_shared<brivel::RemoteEvent>();
    std::shared_ptr<brivel::RemoteFunction> function = std::make_shared<brivel::RemoteFunction>();
    brivel::LoopbackTransport transport{*dataModel};
};

}  // namespace

TEST_F(Loopback, EventsWaitForTheFlushAndKeepTheirOrder) {
    std::vector<std::string> order;
    std::vector<brivel::Value> serverArgs;
    event->OnServerEvent.add([&](const std::vector<brivel::Value>& args) {
        order.push_back("server");
        serverArgs = args;
        transport.fireAllClients(*event, {brivel::Value("again")});
    }, false);
    event->OnClientEvent.add([&](const std::vector<brivel::Value>&) { order.push_back("client"); }, false);

    auto table = std::make_shared<brivel::ValueTable>();
    table->entries.emplace_back(1.0, "before");
    transport.fireServer(*event, {brivel::Value(table)});  // before the player exists: nil
    transport.fireAllClients(*event, {});
    table->entries[0].second = "after";
    joinLocalPlayer();
    EXPECT_TRUE(order.empty());
    transport.flush();
    EXPECT_EQ(order, (std::vector<std::string>{"server", "client"}));
    ASSERT_EQ(serverArgs.size(), 2u);
    EXPECT_TRUE(serverArgs[0].isNil());
    EXPECT_EQ(serverArgs[1].get<std::shared_ptr<brivel::ValueTable>>()->entries[0].second.get<std::string>(), "before");
    transport.flush();  // the handler's own fire comes one flush later
    EXPECT_EQ(order.back(), "client");
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(Loopback, FireClientOnlyReachesTheLocalPlayer) {
    int fired = 0;
    event->OnClientEvent.add([&](const std::vector<brivel::Value>&) { ++fired; }, false);
    auto local = joinLocalPlayer();
    brivel::Player stranger;
    transport.fireClient(*event, stranger, {});
    transport.fireClient(*event, *local, {});
    transport.flush();
    EXPECT_EQ(fired, 1);
}

TEST_F(Loopback, InvokeServerRoundTripTakesTwoFlushesAndWaitsForAHandler) {
    auto local = joinLocalPlayer();
    int calls = 0;
    brivel::Value seenPlayer;
    std::vector<brivel::Value> results;
    transport.invokeServer(*function, {brivel::Value(2.0)}, [&](bool ok, std::vector<brivel::Value> r, std::string) {
        ++calls;
        EXPECT_TRUE(ok);
        results = std::move(r);
    });
    transport.flush();  // no handler: a retry is queued
    transport.flush();
    EXPECT_EQ(calls, 0);
    function->serverInvoke = [&](const std::vector<brivel::Value>& args, brivel::InvokeReply reply) {
        seenPlayer = args[0];
        reply(true, {brivel::Value(args[1].get<double>() * 2)}, "");
    };
    for (int i = 0; i < 4 && calls == 0; ++i) {
        transport.flush();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenPlayer.asInstance(), local);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].get<double>(), 4.0);

    // With the handler in place the result arrives in the second flush.
    calls = 0;
    transport.invokeServer(*function, {brivel::Value(1.0)}, [&](bool, std::vector<brivel::Value>, std::string) { ++calls; });
    transport.flush();
    EXPECT_EQ(calls, 0);
    transport.flush();
    EXPECT_EQ(calls, 1);
}

TEST_F(Loopback, InvokeClientFailures) {
    std::vector<std::string> errors;
    auto record = [&](bool ok, std::vector<brivel::Value>, std::string error) {
        EXPECT_FALSE(ok);
        errors.push_back(error);
    };
    brivel::Player stranger;
    transport.invokeClient(*function, stranger, {}, record);
    EXPECT_EQ(errors, std::vector<std::string>{"Player is not connected"});
    auto local = joinLocalPlayer();
    transport.invokeClient(*function, *local, {}, record);
    EXPECT_EQ(errors.size(), 1u);
    transport.flush();
    EXPECT_EQ(errors.back(), "OnClientInvoke is not set");
}

TEST_F(Loopback, CopiesThatFailQueueNothingAndDestructionDropsCallbacks) {
    brivel::Value deep = 1.0;
    for (int i = 0; i < 70; ++i) {
        auto table = std::make_shared<brivel::ValueTable>();
        table->entries.emplace_back(1.0, deep);
        deep = table;
    }
    EXPECT_THROW(transport.fireServer(*event, {deep}), brivel::ScriptError);
    EXPECT_TRUE(transport.queue.empty());

    bool called = false;
    brivel::InvokeReply lateReply;
    {
        brivel::LoopbackTransport shortLived(*dataModel);
        shortLived.invokeServer(*function, {}, [&](bool, std::vector<brivel::Value>, std::string) { called = true; });
        function->serverInvoke = [&](const std::vector<brivel::Value>&, brivel::InvokeReply reply) {
            lateReply = std::move(reply);
        };
        shortLived.flush();
    }
    ASSERT_TRUE(lateReply);
    lateReply(true, {}, "");  // the transport is gone: nothing happens
    EXPECT_FALSE(called);
}
