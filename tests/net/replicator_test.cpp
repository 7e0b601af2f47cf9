#include <algorithm>
#include <cmath>
#include <random>

#include "ReplicatorFixture.h"
#include "classes/Humanoid.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Remotes.h"
#include "classes/ValueObjects.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/Model.h"
#include "core/Workspace.h"

using brivel::test::ReplicatorFixture;
using brivel::test::ServerBytes;

namespace {

constexpr uint32_t kWorkspace = 1;

ServerBytes workspaceCreate() { return ServerBytes::create(kWorkspace, 0, "Workspace", "Workspace"); }

}  // namespace

TEST_F(ReplicatorFixture, HelloAndPongBytes) {
    replicator.sendHello("tok", 42, 7);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].reliable);
    EXPECT_EQ(sent[0].bytes, ServerBytes(1).u32(1).str("tok").i64(42).i32(7).str("0.2.0").bytes);
    receive(ServerBytes::ping(7));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0x06, 7, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(sent[1].reliable);
}

TEST_F(ReplicatorFixture, WelcomeSetsTheUserJobAndClockOffset) {
    receive(ServerBytes::welcome(99, "Ann", "job-1", 1.0e9));
    EXPECT_EQ(replicator.userId, 99);
    EXPECT_EQ(dataModel->JobId, "job-1");
    EXPECT_LT(dataModel->serverTimeOffset, 0.0);  // the server's clock is decades behind
    EXPECT_TRUE(logged("INFO Joined job job-1 as Ann (99)"));
    EXPECT_TRUE(errors.empty());
}

// The join of a small world arrives in both orders and ends in the same tree.
TEST_F(ReplicatorFixture, JoinParentFirstAndChildrenFirst) {
    for (bool childrenFirst : {false, true}) {
        SCOPED_TRACE(childrenFirst ? "children first" : "parent first");
        auto model = brivel::DataModel::create();
        brivel::ClientReplicator r(*model, [](const std::vector<uint8_t>&, bool) {});
        std::vector<ServerBytes> messages = {
            workspaceCreate(),
            ServerBytes::create(2, kWorkspace, "Model", "House"),
            ServerBytes::create(3, 2, "Part", "Wall", 1).property("Transparency").numberValue(0.5),
            ServerBytes::create(4, 2, "ObjectValue", "Link", 1).property("Value").instanceValue(3),
        };
        if (childrenFirst) {
            std::reverse(messages.begin(), messages.end());
        }
        for (const auto& m : messages) {
            r.handleMessage(m.bytes.data(), m.bytes.size());
        }
        auto house = model->workspace()->findFirstChild("House");
        ASSERT_TRUE(house);
        auto wall = std::dynamic_pointer_cast<brivel::BasePart>(house->findFirstChild("Wall"));
        ASSERT_TRUE(wall);
        EXPECT_EQ(wall->Transparency, 0.5);
        EXPECT_EQ(wall->netId, 3u);
        auto link = std::dynamic_pointer_cast<brivel::ObjectValue>(house->findFirstChild("Link"));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->value.asInstance(), wall);
        EXPECT_EQ(model->workspace()->netId, kWorkspace);
        EXPECT_TRUE(r.pendingParents.empty());
        EXPECT_TRUE(r.pendingReferences.empty());
        EXPECT_TRUE(r.pendingParentOf.empty());
    }
}

TEST_F(ReplicatorFixture, ChildWaitsOutsideTheTreeUntilItsParentArrives) {
    receive(workspaceCreate());
    receive(ServerBytes::create(5, 6, "Part", "Child"));
    auto child = replicator.byNetId(5);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->parent(), nullptr);
    // Reparented elsewhere while waiting: the old wait no longer applies.
    receive(ServerBytes::reparent(5, kWorkspace));
    receive(ServerBytes::create(6, kWorkspace, "Folder", "Late"));
    EXPECT_EQ(child->parent().get(), dataModel->workspace());
}

TEST_F(ReplicatorFixture, ServicesUnknownClassesAndOrphans) {
    brivel::Instance* workspace = dataModel->workspace();
    receive(ServerBytes::create(kWorkspace, 0, "Workspace", "Renamed", 1).property("Gravity").numberValue(50));
    EXPECT_EQ(workspace->Name, "Workspace");
    EXPECT_EQ(replicator.byNetId(kWorkspace).get(), workspace);

    receive(ServerBytes::create(7, 0xFFFFFFFF, "Folder", "Loose"));
    ASSERT_TRUE(replicator.byNetId(7));
    EXPECT_EQ(replicator.byNetId(7)->parent(), nullptr);

    receive(ServerBytes::create(8, kWorkspace, "Foo", "x", 3)
                .property("A").numberValue(1)
                .property("B").stringValue("b")
                .property("C").instanceValue(99));
    EXPECT_TRUE(logged("WARN Server sent unknown class Foo; skipping"));
    EXPECT_FALSE(replicator.byNetId(8));
    EXPECT_TRUE(replicator.pendingReferences.empty());
    EXPECT_TRUE(errors.empty());

    receive(ServerBytes::create(9, kWorkspace, "Part", "P", 1).property("Parent").instanceValue(7));
    EXPECT_TRUE(logged("DEBUG Ignoring replicated property Part.Parent"));
    EXPECT_EQ(replicator.byNetId(9)->parent().get(), workspace);

    // Destroying a service forgets its id and leaves it in the tree.
    receive(ServerBytes::destroy(kWorkspace));
    EXPECT_FALSE(replicator.byNetId(kWorkspace));
    EXPECT_FALSE(workspace->isDestroyed());
}

TEST_F(ReplicatorFixture, PropertyChangesAndDestroys) {
    receive(workspaceCreate());
    receive(ServerBytes::create(2, kWorkspace, "Model", "M"));
    receive(ServerBytes::create(3, 2, "Part", "P"));
    receive(ServerBytes::setProperties(3, 2).property("Transparency").numberValue(0.25).property("Name").stringValue("Q"));
    auto part = std::dynamic_pointer_cast<brivel::BasePart>(replicator.byNetId(3));
    EXPECT_EQ(part->Transparency, 0.25);
    EXPECT_EQ(part->Name, "Q");
    receive(ServerBytes::setProperties(3, 1).property("Transparency").stringValue("no"));
    EXPECT_EQ(part->Transparency, 0.25);

    auto model = replicator.byNetId(2);
    receive(ServerBytes::destroy(2));
    EXPECT_TRUE(model->isDestroyed());
    EXPECT_TRUE(part->isDestroyed());
    // The descendants' ids are forgotten with it.
    EXPECT_FALSE(replicator.byNetId(3));
    EXPECT_TRUE(replicator.instances.size() == 1);
    // Unknown ids change nothing and end nothing.
    receive(ServerBytes::setProperties(77, 1).property("X").u8(0xEE));
    receive(ServerBytes::destroy(77));
    EXPECT_TRUE(errors.empty());
}

TEST_F(ReplicatorFixture, TransformsMoveOtherPartsQuietlyButNotTheLocalRoot) {
    receive(workspaceCreate());
    receive(ServerBytes::create(2, kWorkspace, "Part", "Other"));
    receive(ServerBytes::create(3, kWorkspace, "Model", "Me"));
    receive(ServerBytes::create(4, 3, "Part", "HumanoidRootPart"));
    receive(ServerBytes::create(10, 0, "Players", "Players"));
    receive(ServerBytes::create(11, 10, "Player", "Me", 1).property("Character").instanceValue(3));
    receive(ServerBytes::setLocalPlayer(11));
    auto player = dataModel->players()->LocalPlayer.lock();
    ASSERT_TRUE(player);
    // The Character reference replicates (its target came first), making "Me" the local character.
    ASSERT_EQ(player->character(), replicator.byNetId(3));
    auto other = std::dynamic_pointer_cast<brivel::BasePart>(replicator.byNetId(2));
    auto root = std::dynamic_pointer_cast<brivel::BasePart>(replicator.byNetId(4));
    int changes = 0;
    other->Changed.add([&](const std::vector<brivel::Value>&) { ++changes; }, false);
    other->changeMarks = 0;
    receive(ServerBytes(0x48).u16(3)
                .u32(2).cframe(5, 6, 7).vec3(1, 0, 0)
                .u32(4).cframe(9, 9, 9).vec3(0, 0, 0)
                .u32(55).cframe(1, 1, 1).vec3(0, 0, 0));
    EXPECT_EQ(other->CFrame.position.x, 5.0);
    EXPECT_EQ(other->AssemblyLinearVelocity.x, 1.0);
    EXPECT_NE(other->changeMarks & brivel::ChangeTransform, 0u);
    EXPECT_EQ(changes, 0);
    EXPECT_NE(root->CFrame.position.x, 9.0);
    receive(ServerBytes(0x48).u16(0));
    EXPECT_TRUE(errors.empty());
}

TEST_F(ReplicatorFixture, CharacterStateEveryTwentiethOfASecond) {
    auto players = std::dynamic_pointer_cast<brivel::Players>(dataModel->getService("Players"));
    auto player = std::make_shared<brivel::Player>();
    player->setParent(players);
    players->setLocalPlayer(player);
    auto character = std::make_shared<brivel::Model>();
    auto root = std::dynamic_pointer_cast<brivel::BasePart>(brivel::ClassRegistry::create("Part"));
    root->Name = "HumanoidRootPart";
    root->setParent(character);
    auto humanoid = std::make_shared<brivel::Humanoid>();
    humanoid->setParent(character);
    humanoid->MoveDirection = {0, 0, -1};
    character->setParent(dataModel->workspace()->shared_from_this());
    player->setCharacter(character);

    replicator.update(1.0);
    EXPECT_TRUE(sent.empty());  // the root part has no net id
    root->netId = 12;
    replicator.update(0.03);
    EXPECT_TRUE(sent.empty());
    replicator.update(0.03);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].reliable);
    ServerBytes expected(5);
    expected.u32(12).cframe(0, 0, 0).vec3(0, 0, 0).u8(static_cast<uint8_t>(humanoid->state)).vec3(0, 0, -1);
    EXPECT_EQ(sent[0].bytes, expected.bytes);
    replicator.update(0.04);  // the timer restarted from 0, not from 0.01
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ReplicatorFixture, LoadedPicksUpALocalPlayerThatArrivedLate) {
    int loadedSignals = 0;
    dataModel->Loaded.add([&](const std::vector<brivel::Value>&) { ++loadedSignals; }, false);
    bool onLoaded = false;
    replicator.onLoaded = [&] { onLoaded = true; };
    receive(ServerBytes::create(10, 0, "Players", "Players"));
    receive(ServerBytes::setLocalPlayer(11));
    EXPECT_EQ(replicator.localPlayerId, 11u);
    receive(ServerBytes::create(11, 10, "Player", "Me"));
    receive(ServerBytes::loaded());
    EXPECT_EQ(dataModel->players()->LocalPlayer.lock(), replicator.byNetId(11));
    EXPECT_TRUE(replicator.loaded);
    EXPECT_TRUE(dataModel->loaded);
    EXPECT_EQ(loadedSignals, 1);
    EXPECT_TRUE(onLoaded);
}

TEST_F(ReplicatorFixture, KickReachesTheCallback) {
    std::string reason;
    replicator.onKicked = [&](const std::string& r) { reason = r; };
    receive(ServerBytes::kick("Bye"));
    EXPECT_EQ(reason, "Bye");
    EXPECT_TRUE(logged("WARN Kicked by server: Bye"));
}

// Malformed or unexpected messages end the connection through the callback, once.
TEST_F(ReplicatorFixture, MalformedMessagesEndTheConnection) {
    struct Case {
        const char* name;
        ServerBytes message;
        const char* line;
    };
    std::vector<Case> cases = {
        {"short welcome", ServerBytes(0x40).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7),
         "WARN Dropped malformed server message: message truncated"},
        {"reserved id", ServerBytes::create(0, 0, "Folder", "F"), "WARN Dropped malformed server message: reserved net id"},
        {"reserved id all ones", ServerBytes::create(0xFFFFFFFF, 0, "Folder", "F"),
         "WARN Dropped malformed server message: reserved net id"},
        {"unknown kind", ServerBytes(0x4D), "WARN Unknown server message"},
        {"kind below", ServerBytes(0x06), "WARN Unknown server message"},
        {"non-finite server time", ServerBytes::welcome(1, "a", "j", INFINITY),
         "WARN Dropped malformed server message: non-finite server time"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = brivel::DataModel::create();
        std::vector<std::string> errs;
        brivel::ClientReplicator r(*model, [](const std::vector<uint8_t>&, bool) {});
        r.onProtocolError = [&](const std::string& e) { errs.push_back(e); };
        lines.clear();
        r.handleMessage(c.message.bytes.data(), c.message.bytes.size());
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(errs.size(), 1u);
        EXPECT_FALSE(r.protocolError.empty());
        // Later messages are ignored.
        auto ping = ServerBytes::ping(1);
        r.handleMessage(ping.bytes.data(), ping.bytes.size());
        EXPECT_EQ(errs.size(), 1u);
    }
    // An empty packet is nothing at all.
    replicator.handleMessage(nullptr, 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ReplicatorFixture, PropertiesAppliedBeforeABadOneStay) {
    receive(workspaceCreate());
    receive(ServerBytes::create(3, kWorkspace, "Part", "P", 2).property("Transparency").numberValue(0.75)
                .property("Size").u8(6).f64(1));
    auto part = std::dynamic_pointer_cast<brivel::BasePart>(replicator.byNetId(3));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Transparency, 0.75);
    EXPECT_EQ(part->parent(), nullptr);  // the message ended before the parent was set
    EXPECT_EQ(errors.size(), 1u);
}

// Random messages, and well-formed ones damaged by flipped bytes or cut short, change the tree or
// end the connection with a reason; none crashes the client or throws past the replicator.
TEST_F(ReplicatorFixture, RandomBytesNeverCrash) {
    const std::vector<ServerBytes> seeds = {
        workspaceCreate(),
        ServerBytes::create(10, 0, "Players", "Players"),
        ServerBytes::create(11, 10, "Player", "Me", 1).property("Character").instanceValue(3),
        ServerBytes::create(3, kWorkspace, "Model", "Me"),
        ServerBytes::create(2, 3, "Part", "P", 3)
            .property("Size").vector3Value(1, 2, 3)
            .property("Name").stringValue("x")
            .property("Material").enumValue("Material", 256),
        ServerBytes::setProperties(2, 1).property("CFrame").u8(7).cframe(1, 2, 3),
        ServerBytes(0x45).u32(5).u8(2)
            .tableValue(2).numberValue(1).stringValue("a").stringValue("k").tableValue(1).boolValue(true).instanceValue(2)
            .color3Value(1, 0, 0),
        ServerBytes(0x46).u32(5).u32(9).u8(1).nilValue(),
        ServerBytes(0x47).u32(1).u8(1).u8(1).instanceValue(2),
        ServerBytes(0x48).u16(1).u32(2).cframe(0, 0, 0).vec3(0, 0, 0),
        ServerBytes::welcome(1, "Ann", "job-1", 0.0),
        ServerBytes::reparent(2, kWorkspace),
        ServerBytes::destroy(3),
        ServerBytes::kick("bye"),
        ServerBytes::setLocalPlayer(11),
        ServerBytes::ping(3),
        ServerBytes::loaded(),
    };
    std::mt19937 random(7);
    std::shared_ptr<brivel::DataModel> model;
    int ended = 0;
    for (int i = 0; i < 20000; ++i) {
        if (i % 500 == 0) model = brivel::DataModel::create();
        brivel::ClientReplicator r(*model, [](const std::vector<uint8_t>&, bool) {});
        std::vector<uint8_t> bytes = seeds[random() % seeds.size()].bytes;
        switch (random() % 3) {
        case 0:  // a few bytes behind the kind flipped
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0 && bytes.size() > 1; --flips) {
                bytes[1 + random() % (bytes.size() - 1)] ^= static_cast<uint8_t>(1 + random() % 255);
            }
            break;
        case 1:  // cut short
            bytes.resize(1 + random() % bytes.size());
            break;
        default:  // any bytes behind a known kind
            bytes.resize(1 + random() % 64);
            for (auto& b : bytes) {
                b = static_cast<uint8_t>(random());
            }
            bytes[0] = static_cast<uint8_t>(0x40 + random() % 13);
        }
        r.handleMessage(bytes.data(), bytes.size());
        ended += !r.protocolError.empty();
    }
    // Most damaged messages end the connection; some still read as valid ones.
    EXPECT_GT(ended, 5000);
    EXPECT_LT(ended, 20000);
}

// A message whose values would take far more memory than its bytes ends the connection with a
// readable reason before the memory is taken.
TEST_F(ReplicatorFixture, AMessageThatDecodesToTooMuchEndsTheConnection) {
    receive(workspaceCreate());
    receive(ServerBytes::create(5, kWorkspace, "RemoteEvent", "Event"));
    auto event = std::dynamic_pointer_cast<brivel::RemoteEvent>(replicator.byNetId(5));
    ASSERT_TRUE(event);
    int fired = 0;
    event->OnClientEvent.add([&](const std::vector<brivel::Value>&) { ++fired; }, false);
    // 7.6 MB: 61 tables of 65536 (true, true) pairs, which took 40 times their size in memory.
    ServerBytes message(0x45);
    message.u32(5).u8(61);
    for (int table = 0; table < 61; ++table) {
        message.tableValue(65536);
        message.bytes.resize(message.bytes.size() + 2 * 65536, 0x02);
    }
    receive(message);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "The game server sent a malformed message (message decodes to too much data)"}));
    EXPECT_TRUE(logged("WARN Dropped malformed server message: message decodes to too much data"));
}

namespace {

// Runs a server's messages through a fresh data model and replicator, framed as the message fuzzer
// frames them (a u16 length before each), then lets go of both. Watches the instances the
// messages create under these net ids (looked up after every message, so that one the server
// destroys later is watched too) and returns those still alive.
std::vector<std::weak_ptr<brivel::Instance>> leftAlive(const std::vector<uint8_t>& stream,
                                                      const std::vector<uint32_t>& netIds) {
    std::vector<std::weak_ptr<brivel::Instance>> watched;
    auto model = brivel::DataModel::create();
    {
        brivel::ClientReplicator r(*model, [](const std::vector<uint8_t>&, bool) {});
        size_t pos = 0;
        while (pos + 2 <= stream.size()) {
            size_t length = stream[pos] | static_cast<size_t>(stream[pos + 1]) << 8;
            pos += 2;
            length = std::min(length, stream.size() - pos);
            r.handleMessage(stream.data() + pos, length);
            pos += length;
            for (uint32_t id : netIds) {
                const std::shared_ptr<brivel::Instance> found = r.byNetId(id);
                const bool known = std::any_of(watched.begin(), watched.end(),
                                               [&](const auto& w) { return !w.owner_before(found) && !found.owner_before(w); });
                if (found && !known) watched.push_back(found);
            }
        }
        EXPECT_EQ(watched.size(), netIds.size()) << "not every net id was created";
    }
    model.reset();
    std::vector<std::weak_ptr<brivel::Instance>> alive;
    for (const auto& w : watched) {
        if (!w.expired()) alive.push_back(w);
    }
    return alive;
}

std::vector<uint8_t> framed(std::initializer_list<ServerBytes> messages) {
    std::vector<uint8_t> stream;
    for (const ServerBytes& m : messages) {
        stream.push_back(static_cast<uint8_t>(m.bytes.size()));
        stream.push_back(static_cast<uint8_t>(m.bytes.size() >> 8));
        stream.insert(stream.end(), m.bytes.begin(), m.bytes.end());
    }
    return stream;
}

}  // namespace

// The message fuzzer's find: an ObjectValue naming itself whose parent never arrives stayed alive
// for the life of the process, even after the server destroyed it.
TEST(ReplicatorLifetimeTest, FuzzerInputObjectValueNamingItselfIsFreed) {
    const std::vector<uint8_t> fuzzerInput = {
        0x2c, 0x00, 0x41, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x4f,
        0x62, 0x6a, 0x65, 0x63, 0x74, 0x56, 0x61, 0x6c, 0x75, 0x65, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x05, 0x00, 0x00, 0x00, 0x56, 0x61, 0x6c, 0x75, 0x65, 0x0a, 0x03, 0x00, 0x00, 0x00};
    ASSERT_EQ(fuzzerInput.size(), 46u);
    ASSERT_EQ(framed({ServerBytes::create(3, 2, "ObjectValue", "", 1).property("Value").instanceValue(3)}),
              fuzzerInput);
    EXPECT_TRUE(leftAlive(fuzzerInput, {3}).empty());

    std::vector<uint8_t> thenDestroyed = fuzzerInput;
    const auto destroy = framed({ServerBytes::destroy(3)});
    thenDestroyed.insert(thenDestroyed.end(), destroy.begin(), destroy.end());
    EXPECT_TRUE(leftAlive(thenDestroyed, {3}).empty());
}

// Cycles among instances the replicator holds outside the tree: a detached model whose value names
// it, values naming each other while they wait for parents that never come, and the same after
// the server took them out of the tree or destroyed one of them.
TEST(ReplicatorLifetimeTest, DetachedCyclesAreFreed) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<uint32_t> netIds;
    };
    const Case cases[] = {
        {"model, part and value waiting for a parent",
         framed({ServerBytes::create(5, 99, "Model", "M"), ServerBytes::create(6, 5, "Part", "P"),
                 ServerBytes::create(7, 6, "ObjectValue", "V", 1).property("Value").instanceValue(5)}),
         {5, 6, 7}},
        {"values naming each other",
         framed({ServerBytes::create(5, 99, "ObjectValue", "A", 1).property("Value").instanceValue(6),
                 ServerBytes::create(6, 98, "ObjectValue", "B", 1).property("Value").instanceValue(5)}),
         {5, 6}},
        {"values naming each other, taken out of the tree",
         framed({workspaceCreate(),
                 ServerBytes::create(5, kWorkspace, "ObjectValue", "A", 1).property("Value").instanceValue(6),
                 ServerBytes::create(6, kWorkspace, "ObjectValue", "B", 1).property("Value").instanceValue(5),
                 ServerBytes::reparent(5, 0xFFFFFFFF), ServerBytes::reparent(6, 0xFFFFFFFF)}),
         {5, 6}},
        {"values naming each other, one destroyed",
         framed({ServerBytes::create(5, 99, "ObjectValue", "A", 1).property("Value").instanceValue(6),
                 ServerBytes::create(6, 98, "ObjectValue", "B", 1).property("Value").instanceValue(5),
                 ServerBytes::destroy(5)}),
         {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(leftAlive(c.stream, c.netIds).empty());
    }
}
