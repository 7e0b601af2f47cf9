// The Players service's join and leave events, characters, render-step bindings and debris.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Player.h"
#include "core/DataModel.h"
#include "classes/Debris.h"
#include "classes/Folder.h"
#include "core/Model.h"
#include "classes/Players.h"
#include "classes/RunService.h"
#include "core/ScriptError.h"
#include "players_test_support.h"

namespace brivel {
namespace {

using testing::create;
using testing::EventLog;

TEST(PlayersServiceTest, PlayerAddedFiresInsideChildAddedBeforeLaterHandlers) {
    auto players = create<Players>("Players");
    EventLog log;
    log.listenWithArgument(players->ChildAdded, "ChildAdded");
    log.listenWithArgument(players->DescendantAdded, "DescendantAdded");
    log.listenWithArgument(players->PlayerAdded, "PlayerAdded");

    auto player = create<Player>("Player");
    player->Name = "Ann";
    player->setParent(players);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"PlayerAdded Ann", "ChildAdded Ann", "DescendantAdded Ann"}));

    log.entries.clear();
    create<Folder>("Folder")->setParent(players);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"ChildAdded Folder", "DescendantAdded Folder"}));
}

TEST(PlayersServiceTest, PlayerRemovingFiresBeforeChildRemovedAndOnlyForDirectPlayers) {
    auto players = create<Players>("Players");
    auto player = create<Player>("Player");
    player->setParent(players);
    auto tool = create<Folder>("Folder");
    tool->setParent(player);
    auto other = create<Folder>("Folder");
    other->setParent(players);

    EventLog log;
    log.listenWithArgument(players->PlayerRemoving, "PlayerRemoving");
    log.listenWithArgument(players->ChildRemoved, "ChildRemoved");

    tool->setParent(nullptr);  // a descendant of the player leaving
    other->setParent(nullptr);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"ChildRemoved Folder"}));

    log.entries.clear();
    player->setParent(nullptr);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"PlayerRemoving Player", "ChildRemoved Player"}));

    log.entries.clear();
    player->setParent(players);
    player->destroy();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"PlayerRemoving Player", "ChildRemoved Player"}));
}

TEST(PlayersServiceTest, QueriesFindPlayersInChildOrder) {
    auto players = create<Players>("Players");
    auto first = create<Player>("Player");
    auto second = create<Player>("Player");
    first->UserId = 7;
    second->UserId = 7;
    create<Folder>("Folder")->setParent(players);
    first->setParent(players);
    second->setParent(players);

    EXPECT_EQ(players->getPlayers(), (std::vector<std::shared_ptr<Player>>{first, second}));
    EXPECT_EQ(players->playerByUserId(7), first);
    EXPECT_EQ(players->playerByUserId(8), nullptr);

    auto character = create<Model>("Model");
    auto limb = create<Folder>("Folder");
    limb->setParent(character);
    second->setCharacter(character);
    EXPECT_EQ(players->playerFromCharacter(character.get()), second);
    EXPECT_EQ(players->playerFromCharacter(limb.get()), nullptr);
    EXPECT_EQ(players->playerFromCharacter(nullptr), nullptr);
}

TEST(PlayersServiceTest, LocalPlayerFiresOnEverySetAndReadsNilOnceReleased) {
    auto players = create<Players>("Players");
    auto player = create<Player>("Player");
    int fired = 0;
    players->propertyChangedSignal("LocalPlayer")->add([&](const std::vector<Value>&) { ++fired; });
    players->setLocalPlayer(player);
    players->setLocalPlayer(player);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(players->getProperty("LocalPlayer").asInstance(), player);

    player.reset();
    EXPECT_TRUE(players->getProperty("LocalPlayer").isNil());
}

TEST(PlayerCharacterTest, SetCharacterFiresRemovingChangeAndAddedInOrder) {
    auto player = create<Player>("Player");
    auto first = create<Model>("Model");
    first->Name = "First";
    auto second = create<Model>("Model");
    second->Name = "Second";
    EventLog log;
    log.listenWithArgument(player->CharacterRemoving, "Removing");
    log.listenWithArgument(player->CharacterAdded, "Added");
    log.listenWithArgument(player->Changed, "Changed");

    player->setCharacter(first);
    player->setCharacter(first);  // the current character: nothing
    player->setCharacter(second);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed Character", "Added First", "Removing First",
                                                     "Changed Character", "Added Second"}));

    log.entries.clear();
    player->setProperty("Character", Value());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Removing Second", "Changed Character"}));
    EXPECT_TRUE(player->getProperty("Character").isNil());
}

TEST(PlayerCharacterTest, CharacterRefusesInstancesThatAreNotModels) {
    auto player = create<Player>("Player");
    auto character = create<Model>("Model");
    player->setCharacter(character);
    int fired = 0;
    player->Changed.add([&](const std::vector<Value>&) { ++fired; });
    try {
        player->setProperty("Character", Value(ClassRegistry::create("Part")));
        FAIL() << "a Part was accepted as a character";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "Invalid value: Part is not the expected type");
    }
    EXPECT_EQ(player->character(), character);
    EXPECT_EQ(fired, 0);

    // A class derived from Model counts as a Model.
    auto game = DataModel::create();
    player->setProperty("Character", game->getService("Workspace"));
    EXPECT_EQ(player->getProperty("Character").asInstance(), game->getService("Workspace"));
}

TEST(RenderStepTest, BindingsRunByPriorityThenBindingOrder) {
    auto run = create<RunService>("RunService");
    std::vector<std::string> order;
    auto bind = [&](const std::string& name, int priority) {
        run->bindToRenderStep(name, priority, [&order, name](double step) {
            order.push_back(name + "@" + std::to_string(static_cast<int>(step * 1000)));
        });
    };
    bind("A", 200);
    bind("B", 100);
    bind("C", 100);
    bind("D", -5);
    run->runRenderBindings(0.016);
    EXPECT_EQ(order, (std::vector<std::string>{"D@16", "B@16", "C@16", "A@16"}));

    order.clear();
    bind("B", 300);  // a second binding of the name
    run->unbindFromRenderStep("B");
    run->unbindFromRenderStep("missing");
    run->runRenderBindings(0.016);
    EXPECT_EQ(order, (std::vector<std::string>{"D@16", "C@16", "A@16"}));
}

TEST(RenderStepTest, CallbackThatUnbindsItselfRunsOnlyInTheCurrentPass) {
    auto run = create<RunService>("RunService");
    std::vector<std::string> order;
    run->bindToRenderStep("once", 1, [&](double) {
        order.push_back("once");
        run->unbindFromRenderStep("once");
        run->bindToRenderStep("late", 0, [&](double) { order.push_back("late"); });
    });
    run->bindToRenderStep("after", 2, [&](double) { order.push_back("after"); });
    run->runRenderBindings(0.1);
    EXPECT_EQ(order, (std::vector<std::string>{"once", "after"}));
    order.clear();
    run->runRenderBindings(0.1);
    EXPECT_EQ(order, (std::vector<std::string>{"late", "after"}));
}

TEST(RenderStepTest, ExceptionStopsTheRestOfThePass) {
    auto run = create<RunService>("RunService");
    int laterRuns = 0;
    run->bindToRenderStep("bad", 0, [](double) { throw std::runtime_error("boom"); });
    run->bindToRenderStep("later", 1, [&](double) { ++laterRuns; });
    EXPECT_THROW(run->runRenderBindings(0.1), std::runtime_error);
    EXPECT_EQ(laterRuns, 0);
}

TEST(RunServiceEventsTest, AliasNamesReachTheSameSignal) {
    auto run = create<RunService>("RunService");
    struct Alias {
        const char* first;
        const char* second;
        Signal RunService::*signal;
    };
    const Alias aliases[] = {
        {"Heartbeat", "PostSimulation", &RunService::Heartbeat},
        {"RenderStepped", "PreRender", &RunService::RenderStepped},
        {"Stepped", "PreSimulation", &RunService::Stepped},
    };
    for (const Alias& alias : aliases) {
        SCOPED_TRACE(alias.first);
        int calls = 0;
        auto handler = [&calls](const std::vector<Value>&) { ++calls; };
        Signal* first = run->findEvent(alias.first);
        Signal* second = run->findEvent(alias.second);
        ASSERT_EQ(first, &(run.get()->*alias.signal));
        ASSERT_EQ(second, first);
        first->add(handler);
        second->add(handler);
        (run.get()->*alias.signal).fire({Value(0.5)});
        EXPECT_EQ(calls, 2);
    }
}

TEST(DebrisTest, ItemsExpireOnTheGameClock) {
    auto debris = create<Debris>("Debris");
    auto now = create<Folder>("Folder");
    auto later = create<Folder>("Folder");
    auto negative = create<Folder>("Folder");
    auto notANumber = create<Folder>("Folder");
    debris->addItem(now, 0, 10);
    debris->addItem(later, 5, 10);
    debris->addItem(negative, -1, 10);
    debris->addItem(notANumber, std::numeric_limits<double>::quiet_NaN(), 10);
    debris->addItem(nullptr, 1, 10);
    ASSERT_EQ(debris->items.size(), 4u);

    debris->step(9.999);
    EXPECT_FALSE(now->isDestroyed());
    debris->step(10);
    EXPECT_TRUE(now->isDestroyed());
    EXPECT_TRUE(negative->isDestroyed());
    EXPECT_TRUE(notANumber->isDestroyed());
    EXPECT_FALSE(later->isDestroyed());
    ASSERT_EQ(debris->items.size(), 1u);

    debris->step(15);
    EXPECT_TRUE(later->isDestroyed());
    EXPECT_TRUE(debris->items.empty());
}

TEST(DebrisTest, FreedItemsDropOutAndHandlersMayAddItems) {
    auto debris = create<Debris>("Debris");
    auto freed = create<Folder>("Folder");
    debris->addItem(freed, 100, 0);
    freed.reset();

    auto first = create<Folder>("Folder");
    auto added = create<Folder>("Folder");
    first->Destroying.add([&](const std::vector<Value>&) { debris->addItem(added, 0, 1); });
    debris->addItem(first, 1, 0);
    debris->step(1);
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_FALSE(added->isDestroyed());  // added during the step: due at the next one
    ASSERT_EQ(debris->items.size(), 1u);
    debris->step(1);
    EXPECT_TRUE(added->isDestroyed());
}

TEST(DebrisTest, ThrowingDestroyingHandlerDoesNotSpareTheOtherItems) {
    auto debris = create<Debris>("Debris");
    auto throwing = create<Folder>("Folder");
    auto next = create<Folder>("Folder");
    throwing->Destroying.add([](const std::vector<Value>&) { throw ScriptError("handler failed"); });
    debris->addItem(throwing, 0, 0);
    debris->addItem(next, 0, 0);
    EXPECT_THROW(debris->step(0), ScriptError);
    EXPECT_TRUE(next->isDestroyed());
    EXPECT_TRUE(debris->items.empty());
}

}  // namespace
}  // namespace brivel
