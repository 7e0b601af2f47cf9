// The world methods where the engine's hooks, ids and clocks decide: kicking, loading characters,
// user ids, the mouse, the server clock, and the methods without a physics world.

#include <gmock/gmock.h>

#include <chrono>

#include "HostFixture.h"
#include "classes/Mouse.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "core/BasePart.h"

namespace brivel::test {
namespace {

using ::testing::HasSubstr;

class WorldMethodsTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        players = game->players<Players>();
        local = addPlayer("Local", 7);
        remote = addPlayer("Remote", 12);
        players->kickHook = [this](Player& player, const std::string& message) {
            kicks.push_back(player.Name + ":" + message);
        };
    }

    std::shared_ptr<Player> addPlayer(const std::string& name, long long userId) {
        auto player = std::make_shared<Player>();
        player->setName(name);
        player->UserId = userId;
        player->setParent(game->findService("Players"));
        return player;
    }

    Players* players = nullptr;
    std::shared_ptr<Player> local;
    std::shared_ptr<Player> remote;
    std::vector<std::string> kicks;
};

TEST_F(WorldMethodsTest, KickFollowsTheContext) {
    // A server script kicks anyone; no message means "".
    EXPECT_EQ(run("game.Players.Remote:Kick('cheating') game.Players.Local:Kick()"), "");
    EXPECT_EQ(kicks, (std::vector<std::string>{"Remote:cheating", "Local:"}));

    // A LocalScript kicks only the local player; without one, nobody counts as local.
    auto client = makeHost(ContextKind::Client);
    kicks.clear();
    EXPECT_EQ(failure("game.Players.Local:Kick('x')", client.get()), "Cannot kick a non-local Player from a LocalScript");
    players->setLocalPlayer(local);
    EXPECT_EQ(failure("game.Players.Remote:Kick('x')", client.get()), "Cannot kick a non-local Player from a LocalScript");
    EXPECT_EQ(run("game.Players.Local:Kick(nil)", client.get()), "");
    EXPECT_EQ(kicks, (std::vector<std::string>{"Local:"}));

    // Without a handler nothing happens.
    players->kickHook = nullptr;
    EXPECT_EQ(run("game.Players.Remote:Kick('x')"), "");
    EXPECT_EQ(failure("game.Players.Local.Kick(workspace)"),
              "Expected ':' not '.' calling member function (self is not a Player)");
}

TEST_F(WorldMethodsTest, LoadCharacterNeedsTheServerAndTheLoader) {
    EXPECT_EQ(failure("game.Players.Local:LoadCharacter()"), "LoadCharacter is unavailable");
    std::vector<Player*> loaded;
    players->loadCharacterHook = [&loaded](Player& player) { loaded.push_back(&player); };
    EXPECT_EQ(run("game.Players.Remote:LoadCharacter()"), "");
    EXPECT_EQ(loaded, (std::vector<Player*>{remote.get()}));
    auto client = makeHost(ContextKind::Client);
    EXPECT_EQ(failure("game.Players.Local:LoadCharacter()", client.get()), "LoadCharacter can only be called by the server");
    EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(WorldMethodsTest, PlayersAreFoundByTruncatedUserId) {
    const struct {
        const char* id;
        const char* found;
    } cases[] = {{"12.9", "Remote"}, {"12", "Remote"}, {"7.5", "Local"}, {"-7.5", "nil"},
                 {"0/0", "nil"},     {"1e300", "nil"}, {"-1e300", "nil"}, {"'12'", "Remote"}};
    for (const auto& entry : cases) {
        records.clear();
        EXPECT_EQ(run(std::string("record(tostring(game.Players:GetPlayerByUserId(") + entry.id + ")))"), "");
        EXPECT_EQ(records, (std::vector<std::string>{entry.found})) << entry.id;
    }
    EXPECT_THAT(failure("game.Players:GetPlayerByUserId({})"), HasSubstr("number"));
}

TEST_F(WorldMethodsTest, GetMouseAnswersTheSessionsMouseOnTheClient) {
    auto client = makeHost(ContextKind::Client);
    EXPECT_EQ(run("record(tostring(game.Players.Local:GetMouse()))", client.get()), "");
    local->mouse = std::make_shared<Mouse>();
    EXPECT_EQ(run("record(game.Players.Local:GetMouse().ClassName)", client.get()), "");
    EXPECT_EQ(records, (std::vector<std::string>{"nil", "Mouse"}));
    EXPECT_EQ(failure("game.Players.Local:GetMouse()"), "GetMouse can only be called from a LocalScript");
}

TEST_F(WorldMethodsTest, ServerTimeAddsTheOffset) {
    game->serverTimeOffset = 1000;
    // Read on the clock the method reads, in whole microseconds as it does.
    const auto microseconds = [] {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return double(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) / 1e6;
    };
    const double before = microseconds();
    EXPECT_EQ(run("record(string.format('%.6f', workspace:GetServerTimeNow()))"), "");
    const double after = microseconds();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_GE(std::stod(records[0]), before + 1000 - 1e-6);
    EXPECT_LE(std::stod(records[0]), after + 1000 + 1e-6);
}

TEST_F(WorldMethodsTest, WithoutAPhysicsWorldRaysMissAndImpulsesAreIgnored) {
    auto part = std::make_shared<Part>();
    part->setName("P");
    part->setParent(game->findService("Workspace"));
    EXPECT_EQ(run("record(tostring(workspace:Raycast(Vector3.new(0, 10, 0), Vector3.new(0, -20, 0))))"), "");
    // Without a world the impulse is not even read.
    EXPECT_EQ(run("workspace.P:ApplyImpulse('east') workspace.P:ApplyAngularImpulse()"), "");
    EXPECT_EQ(records, (std::vector<std::string>{"nil"}));
    EXPECT_EQ(part->AssemblyLinearVelocity, (Vec3{0, 0, 0}));
}

}  // namespace
}  // namespace brivel::test
