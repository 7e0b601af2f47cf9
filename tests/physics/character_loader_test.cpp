#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Animator.h"
#include "classes/Containers.h"
#include "classes/Folder.h"
#include "classes/Humanoid.h"
#include "classes/JointInstance.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Scripts.h"
#include "classes/StarterPlayer.h"
#include "core/BrickColor.h"
#include "core/Log.h"
#include "core/Model.h"
#include "physics/CharacterLoader.h"
#include "physics_test_support.h"

namespace brivel {
namespace {

using testing::kStep;
using testing::PhysicsScene;

void expectNear(const Vec3& actual, const Vec3& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Color3 brick(const char* name) { return BrickColors::byName(name)->color; }

std::shared_ptr<BasePart> partOf(const Instance& parent, const char* name) {
    return std::dynamic_pointer_cast<BasePart>(parent.findFirstChild(name));
}

std::shared_ptr<Humanoid> humanoidOf(const Model& character) {
    return std::dynamic_pointer_cast<Humanoid>(character.findFirstChild("Humanoid"));
}

// Collects the log lines of one category while alive.
struct LogLines {
    std::vector<std::string> lines;
    explicit LogLines(std::string category) {
        Log::setSink([this, category](LogLevel, std::string_view lineCategory, std::string_view message) {
            if (lineCategory == category) lines.emplace_back(message);
        });
    }
    ~LogLines() { Log::setSink({}); }
};

ItemModel hatItem(const std::string& name, const std::string& specName) {
    ItemModel item;
    item.name = name;
    item.attachment = "HeadTop";
    item.referenceHeadSize = 1.1;
    ItemModel::PartSpec spec;
    spec.name = specName;
    item.parts.push_back(spec);
    return item;
}

TEST(CharacterRig, PartsJointsAndDefaultsAsTheTable) {
    std::shared_ptr<Model> rig = CharacterLoader::buildRig("Alice", nullptr);
    ASSERT_TRUE(rig);
    EXPECT_EQ(rig->Name, "Alice");
    EXPECT_FALSE(rig->parent());

    std::vector<std::string> names;
    for (const auto& child : rig->children()) names.push_back(child->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"HumanoidRootPart", "Torso", "Head", "Left Arm", "Right Arm",
                                               "Left Leg", "Right Leg", "Humanoid"}));

    struct PartRow {
        const char* name;
        Vec3 size;
        const char* colour;
        double transparency;
    };
    const PartRow parts[] = {
        {"HumanoidRootPart", {2, 2, 1}, "Medium stone grey", 1},
        {"Torso", {1.6, 2, 0.8}, "Bright blue", 0},
        {"Head", {1.1, 1.1, 1.1}, "Bright yellow", 0},
        {"Left Arm", {0.65, 2, 0.65}, "Bright yellow", 0},
        {"Right Arm", {0.65, 2, 0.65}, "Bright yellow", 0},
        {"Left Leg", {0.75, 2, 0.75}, "Br. yellowish green", 0},
        {"Right Leg", {0.75, 2, 0.75}, "Br. yellowish green", 0},
    };
    for (const PartRow& row : parts) {
        SCOPED_TRACE(row.name);
        auto part = std::dynamic_pointer_cast<Part>(rig->findFirstChild(row.name));
        ASSERT_TRUE(part);
        EXPECT_EQ(part->Size, row.size);
        EXPECT_EQ(part->Color, brick(row.colour));
        EXPECT_EQ(part->Transparency, row.transparency);
        EXPECT_EQ(part->Material, 272);
        EXPECT_EQ(part->Shape, BasePart::ShapeBlock);
        EXPECT_FALSE(part->CanCollide);
        EXPECT_EQ(part->CFrame, CFrame{});
    }

    struct JointRow {
        const char* name;
        const char* part0;
        const char* part1;
        Vec3 c0;
        Vec3 c1;
        Vec3 placed;  // Part1's centre with the root at the origin
    };
    const JointRow joints[] = {
        {"RootJoint", "HumanoidRootPart", "Torso", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"Neck", "Torso", "Head", {0, 1, 0}, {0, -0.55, 0}, {0, 1.55, 0}},
        {"Left Shoulder", "Torso", "Left Arm", {-0.8, 0.5, 0}, {0.325, 0.5, 0}, {-1.125, 0, 0}},
        {"Right Shoulder", "Torso", "Right Arm", {0.8, 0.5, 0}, {-0.325, 0.5, 0}, {1.125, 0, 0}},
        {"Left Hip", "Torso", "Left Leg", {-0.4, -1, 0}, {0, 1, 0}, {-0.4, -2, 0}},
        {"Right Hip", "Torso", "Right Leg", {0.4, -1, 0}, {0, 1, 0}, {0.4, -2, 0}},
    };
    std::vector<std::string> torsoJoints;
    for (const auto& child : rig->findFirstChild("Torso")->children()) torsoJoints.push_back(child->Name);
    EXPECT_EQ(torsoJoints, (std::vector<std::string>{"Neck", "Left Shoulder", "Right Shoulder", "Left Hip", "Right Hip"}));
    for (const JointRow& row : joints) {
        SCOPED_TRACE(row.name);
        auto part0 = partOf(*rig, row.part0);
        auto joint = std::dynamic_pointer_cast<Motor6D>(part0->findFirstChild(row.name));
        ASSERT_TRUE(joint);
        EXPECT_EQ(joint->Part0.lock(), part0);
        EXPECT_EQ(joint->Part1.lock(), partOf(*rig, row.part1));
        EXPECT_EQ(joint->C0, CFrame::fromPosition(row.c0));
        EXPECT_EQ(joint->C1, CFrame::fromPosition(row.c1));
        EXPECT_EQ(joint->Transform, CFrame{});
        // Torso coincides with the root, so Part0 at the origin places Part1 where the table says.
        expectNear(joint->solvePart1(CFrame{}).position, row.placed);
    }

    auto humanoid = humanoidOf(*rig);
    ASSERT_TRUE(humanoid);
    EXPECT_EQ(humanoid->DisplayName, "Alice");
    EXPECT_EQ(humanoid->WalkSpeed, 16);
    EXPECT_TRUE(std::dynamic_pointer_cast<Animator>(humanoid->findFirstChild("Animator")));
    EXPECT_EQ(humanoid->children().size(), 1u);
    EXPECT_EQ(rig->PrimaryPart.lock(), partOf(*rig, "HumanoidRootPart"));
}

TEST(CharacterRig, StandsOnTheFloorWithItsSolesThreeBelowTheRoot) {
    PhysicsScene scene;
    scene.floor(0);
    std::shared_ptr<Model> rig = CharacterLoader::buildRig("Bob", nullptr);
    rig->pivotTo(CFrame::fromPosition({0, 3.1, 0}));
    rig->setParent(scene.workspace.shared_from_this());
    scene.run(1.0);
    auto root = partOf(*rig, "HumanoidRootPart");
    EXPECT_NEAR(root->CFrame.position.y, 3.0, 0.05);
    EXPECT_NEAR(partOf(*rig, "Left Leg")->CFrame.position.y, 1.0, 0.05);
    EXPECT_NEAR(partOf(*rig, "Head")->CFrame.position.y, root->CFrame.position.y + 1.55, 1e-6);
    EXPECT_EQ(humanoidOf(*rig)->getProperty("Health").asNumber(), 100);
}

TEST(CharacterRig, AvatarColoursOnlyWhereValid) {
    AvatarData avatar;
    avatar.head = {true, Color3{1, 0, 0}};
    avatar.torso = {false, Color3{0, 1, 0}};
    avatar.rightLeg = {true, Color3{0, 0, 1}};
    std::shared_ptr<Model> rig = CharacterLoader::buildRig("Alice", &avatar);
    EXPECT_EQ(partOf(*rig, "Head")->Color, (Color3{1, 0, 0}));
    EXPECT_EQ(partOf(*rig, "Torso")->Color, brick("Bright blue"));
    EXPECT_EQ(partOf(*rig, "Right Leg")->Color, (Color3{0, 0, 1}));
    EXPECT_EQ(partOf(*rig, "Left Leg")->Color, brick("Br. yellowish green"));
    EXPECT_FALSE(rig->findFirstChild("Hats"));  // no hats: no "Hats" model

    // Applied to an existing character, each written colour fires its change.
    std::vector<std::string> changes;
    auto torso = partOf(*rig, "Torso");
    Connection watch = torso->Changed.add([&](const std::vector<Value>& args) { changes.push_back(args[0].get<std::string>()); });
    avatar.torso.valid = true;
    CharacterLoader::applyAvatar(*rig, avatar);
    EXPECT_EQ(torso->Color, (Color3{0, 1, 0}));
    EXPECT_EQ(changes, std::vector<std::string>{"Color"});
}

TEST(CharacterRig, HatIsScaledAndWeldedToTheTopOfTheHead) {
    std::shared_ptr<Model> rig = CharacterLoader::buildRig("Alice", nullptr);
    auto head = partOf(*rig, "Head");
    head->setSize({2.2, 1.1, 1.1});
    head->setCFrame(CFrame::fromPosition({5, 10, -3}));

    ItemModel item = hatItem("Cap", "Brim");
    item.parts[0].size = {1, 0.2, 1};
    item.parts[0].position = {0, 0.1, 0};
    item.parts[0].rotation = {0, 90, 0};
    item.parts[0].shape = BasePart::ShapeCylinder;
    item.parts[0].color = {0.25, 0.5, 0.75};
    item.parts[0].material = 288;
    item.parts[0].transparency = 0.5;
    CharacterLoader::applyHats(*rig, {item});

    auto hats = rig->findFirstChild("Hats");
    ASSERT_TRUE(hats);
    EXPECT_EQ(hats->className(), "Model");
    ASSERT_EQ(hats->children().size(), 1u);
    auto hat = std::dynamic_pointer_cast<Part>(hats->children()[0]);
    ASSERT_TRUE(hat);
    EXPECT_EQ(hat->Name, "Cap Brim");
    expectNear(hat->Size, {2, 0.4, 2});
    EXPECT_EQ(hat->Shape, BasePart::ShapeCylinder);
    EXPECT_EQ(hat->Color, (Color3{0.25, 0.5, 0.75}));
    EXPECT_EQ(hat->Material, 288);
    EXPECT_EQ(hat->Transparency, 0.5);
    EXPECT_FALSE(hat->CanCollide);
    EXPECT_FALSE(hat->CanTouch);
    EXPECT_FALSE(hat->CanQuery);
    EXPECT_TRUE(hat->Massless);

    auto weld = std::dynamic_pointer_cast<Weld>(hat->findFirstChild("HatWeld"));
    ASSERT_TRUE(weld);
    EXPECT_EQ(weld->Part0.lock(), head);
    EXPECT_EQ(weld->Part1.lock(), hat);
    EXPECT_TRUE(weld->Enabled);
    expectNear(weld->C0.position, {0, 0.75, 0});
    EXPECT_EQ(weld->C1, CFrame{});
    // Turned a quarter about Y: the hat's X axis points along the world's -Z.
    expectNear(weld->C0.rightVector(), {0, 0, -1});
    // It already sits where the weld holds it.
    expectNear(hat->CFrame.position, {5, 10.75, -3});
    expectNear(hat->CFrame.rightVector(), {0, 0, -1});
}

TEST(CharacterRig, HatNamesAndSkippedItems) {
    std::shared_ptr<Model> rig = CharacterLoader::buildRig("Alice", nullptr);

    ItemModel face = hatItem("Grin", "Mouth");
    face.attachment = "Face";
    CharacterLoader::applyHats(*rig, {face});
    auto hats = rig->findFirstChild("Hats");
    ASSERT_TRUE(hats);  // an empty "Hats" model when nothing qualified
    EXPECT_TRUE(hats->children().empty());

    ItemModel empty = hatItem("Nothing", "x");
    empty.parts.clear();
    CharacterLoader::applyHats(*rig, {hatItem("", "Brim"), face, empty, hatItem("Cap", "Brim")});
    std::vector<std::string> names;
    int hatModels = 0;
    for (const auto& child : rig->children()) hatModels += child->Name == "Hats";
    EXPECT_EQ(hatModels, 1);  // applied twice: one "Hats" model
    EXPECT_TRUE(hats->isDestroyed());
    for (const auto& part : rig->findFirstChild("Hats")->children()) names.push_back(part->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Brim", "Cap Brim"}));

    // No items: the old hats go and none come.
    CharacterLoader::applyHats(*rig, {});
    EXPECT_FALSE(rig->findFirstChild("Hats"));
}

TEST(CharacterRig, CharacterWithoutHeadLosesItsHatsAndGetsNone) {
    std::shared_ptr<Model> rig = CharacterLoader::buildRig("Alice", nullptr);
    CharacterLoader::applyHats(*rig, {hatItem("Cap", "Brim")});
    ASSERT_TRUE(rig->findFirstChild("Hats"));
    rig->findFirstChild("Head")->destroy();
    CharacterLoader::applyHats(*rig, {hatItem("Cap", "Brim")});
    EXPECT_FALSE(rig->findFirstChild("Hats"));
}

TEST(CharacterRig, AvatarHatsComeWithTheRig) {
    AvatarData avatar;
    avatar.hats = {hatItem("Cap", "Crown")};
    std::shared_ptr<Model> rig = CharacterLoader::buildRig("Alice", &avatar);
    auto hats = rig->findFirstChild("Hats");
    ASSERT_TRUE(hats);
    // Hats sit between the limbs and the humanoid.
    EXPECT_EQ(rig->children()[7], hats);
    EXPECT_EQ(rig->children()[8]->Name, "Humanoid");
    EXPECT_EQ(hats->children().size(), 1u);
}

struct LoaderScene : PhysicsScene {
    Players& players = *game->players<Players>();
    std::shared_ptr<StarterPlayer> starter = std::dynamic_pointer_cast<StarterPlayer>(game->getService("StarterPlayer"));

    std::shared_ptr<SpawnLocation> spawnAt(const Vec3& position, const Vec3& size, bool enabled = true) {
        auto spawn = std::make_shared<SpawnLocation>();
        spawn->setSize(size);
        spawn->setCFrame(CFrame::fromPosition(position));
        spawn->Anchored = true;
        spawn->Enabled = enabled;
        spawn->setParent(workspace.shared_from_this());
        return spawn;
    }

    // Kills the character at game time `time`.
    void kill(Player& player, double time) {
        game->gameTime = time;
        humanoidOf(*player.character())->setHealth(0);
    }
};

// A loader whose local player Ann has spawned her first character.
struct SpawnedScene : LoaderScene {
    CharacterLoader loader{*game};
    std::shared_ptr<Player> player = loader.createLocalPlayer(1, "Ann");
    std::shared_ptr<Model> first = loader.spawnCharacter(*player);
};

TEST(CharacterLoader, LocalPlayerWithStarterPlayerScripts) {
    LoaderScene scene;
    auto starterScripts = scene.starter->findFirstChild("StarterPlayerScripts");
    ASSERT_TRUE(starterScripts);
    auto script = std::make_shared<LocalScript>();
    script->Name = "Controls";
    script->setParent(starterScripts);
    auto folder = std::make_shared<Folder>();
    folder->Name = "Shared";
    folder->setParent(starterScripts);

    int localChanges = 0;
    Connection watch = scene.players.Changed.add([&](const std::vector<Value>& args) {
        localChanges += args[0].get<std::string>() == "LocalPlayer";
    });
    CharacterLoader loader(*scene.game);
    std::shared_ptr<Player> player = loader.createLocalPlayer(7, "");
    EXPECT_EQ(player->Name, "Player");
    EXPECT_EQ(player->DisplayName, "Player");
    EXPECT_EQ(player->UserId, 7);
    EXPECT_EQ(player->parentRaw(), &scene.players);
    EXPECT_EQ(scene.players.LocalPlayer.lock(), player);
    EXPECT_EQ(localChanges, 1);
    EXPECT_FALSE(player->character());

    auto playerScripts = player->findFirstChild("PlayerScripts");
    ASSERT_TRUE(playerScripts);
    EXPECT_EQ(playerScripts->className(), "PlayerScripts");
    ASSERT_EQ(playerScripts->children().size(), 2u);
    EXPECT_EQ(playerScripts->children()[0]->Name, "Controls");
    EXPECT_EQ(playerScripts->children()[0]->className(), "LocalScript");
    EXPECT_NE(playerScripts->children()[0], script);
    EXPECT_EQ(playerScripts->children()[1]->Name, "Shared");
    EXPECT_EQ(starterScripts->children().size(), 2u);  // the originals stay

    EXPECT_EQ(loader.createLocalPlayer(9, "Zed")->Name, "Zed");
}

TEST(CharacterLoader, ChoosesOnlyEnabledSpawnLocations) {
    LoaderScene scene;
    scene.spawnAt({10, 0.5, 0}, {12, 1, 12});
    scene.spawnAt({-20, 2, 5}, {4, 4, 4});
    scene.spawnAt({50, 0, 50}, {4, 1, 4}, false);
    CharacterLoader loader(*scene.game);
    std::set<std::pair<double, double>> seen;
    for (int i = 0; i < 64; ++i) {
        CFrame spawn = loader.findSpawn();
        EXPECT_EQ(spawn.rotation, Mat3{});
        seen.insert({spawn.position.x, spawn.position.y});
    }
    EXPECT_EQ(seen, (std::set<std::pair<double, double>>{{10, 4.1}, {-20, 7.1}}));

    // A rotated spawn location still gives an unrotated spawn frame on its top.
    LoaderScene single;
    auto spawn = single.spawnAt({10, 0.5, 0}, {12, 1, 12});
    spawn->setCFrame(CFrame::fromPosition({10, 0.5, 0}) * CFrame::fromEulerXYZ(0, 0.7, 0));
    CharacterLoader other(*single.game);
    EXPECT_EQ(other.findSpawn().rotation, Mat3{});
    expectNear(other.findSpawn().position, {10, 4.1, 0});
}

TEST(CharacterLoader, WithoutSpawnLocationsTheRayFindsTheGround) {
    {
        LoaderScene scene;  // nothing below: (0, 10, 0)
        CharacterLoader loader(*scene.game);
        expectNear(loader.findSpawn().position, {0, 10, 0});
    }
    {
        LoaderScene scene;  // a baseplate with its top at 0, never stepped yet
        scene.floor(0);
        auto roof = scene.add(Vec3{8, 1, 8}, Vec3{0, 40, 0}, true);
        roof->CanCollide = false;  // parts that don't collide don't hold the spawn
        scene.spawnAt({30, 0.5, 0}, {4, 1, 4}, false);
        CharacterLoader loader(*scene.game);
        expectNear(loader.findSpawn().position, {0, 3.1, 0}, 1e-4);

        std::shared_ptr<Player> player = loader.createLocalPlayer(1, "Ann");
        std::shared_ptr<Model> character = loader.spawnCharacter(*player);
        expectNear(partOf(*character, "HumanoidRootPart")->CFrame.position, {0, 3.1, 0}, 1e-4);
        scene.run(0.5);  // the feet start 0.1 above the ground and settle on it
        expectNear(partOf(*character, "Left Leg")->CFrame.position, {-0.4, 1.0, 0}, 0.05);
    }
}

TEST(CharacterLoader, SpawnPlacesTheCharacterWithStarterSettingsAndScripts) {
    LoaderScene scene;
    scene.spawnAt({10, 0.5, 0}, {12, 1, 12});
    scene.starter->CharacterWalkSpeed = 24;
    scene.starter->CharacterJumpPower = 70;
    auto characterScripts = scene.starter->findFirstChild("StarterCharacterScripts");
    ASSERT_TRUE(characterScripts);
    auto health = std::make_shared<Script>();
    health->Name = "Health";
    health->setParent(characterScripts);

    CharacterLoader loader(*scene.game);
    std::shared_ptr<Player> player = loader.createLocalPlayer(3, "Ann");
    std::vector<std::string> events;
    Connection added = player->CharacterAdded.add([&](const std::vector<Value>& args) {
        auto model = std::dynamic_pointer_cast<Model>(args[0].asInstance());
        events.push_back(std::string("added ") + (model && model->parent() ? "in workspace" : "unparented"));
    });
    Connection removing = player->CharacterRemoving.add([&](const std::vector<Value>&) { events.push_back("removing"); });

    LogLines log("Game");
    std::shared_ptr<Model> character = loader.spawnCharacter(*player);
    EXPECT_EQ(player->character(), character);
    EXPECT_EQ(character->parentRaw(), &scene.workspace);
    EXPECT_EQ(character->Name, "Ann");
    // The rig moves as one (its parts all at the root until the joints place them).
    expectNear(partOf(*character, "HumanoidRootPart")->CFrame.position, {10, 4.1, 0});
    expectNear(partOf(*character, "Head")->CFrame.position, {10, 4.1, 0});
    scene.world.step(kStep);
    auto root = partOf(*character, "HumanoidRootPart");
    expectNear(partOf(*character, "Head")->CFrame.position, root->CFrame.position + Vec3{0, 1.55, 0});
    auto humanoid = humanoidOf(*character);
    EXPECT_EQ(humanoid->WalkSpeed, 24);
    EXPECT_EQ(humanoid->JumpPower, 70);
    auto copy = character->findFirstChild("Health");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->className(), "Script");
    EXPECT_NE(copy, health);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Spawned character for Ann"});

    // A second spawn replaces the first: it is removed from the player, then destroyed.
    std::shared_ptr<Model> second = loader.spawnCharacter(*player);
    EXPECT_TRUE(character->isDestroyed());
    EXPECT_EQ(player->character(), second);
    EXPECT_EQ(events, (std::vector<std::string>{"added unparented", "removing", "added unparented"}));
}

TEST(CharacterLoader, RespawnsAfterTheRespawnTime) {
    SpawnedScene scene;
    scene.kill(*scene.player, 12);
    ASSERT_EQ(scene.loader.pendingRespawns().size(), 1u);
    EXPECT_EQ(scene.loader.pendingRespawns()[0].dueTime, 17);
    LogLines log("Game");
    scene.loader.update(16.9);
    EXPECT_EQ(scene.player->character(), scene.first);
    EXPECT_FALSE(scene.first->isDestroyed());  // the dead body stays until the rebuild
    scene.loader.update(17);
    std::shared_ptr<Model> second = scene.player->character();
    ASSERT_TRUE(second);
    EXPECT_NE(second, scene.first);
    EXPECT_TRUE(scene.first->isDestroyed());
    EXPECT_EQ(log.lines, std::vector<std::string>{"Spawned character for Ann"});
    EXPECT_TRUE(scene.loader.pendingRespawns().empty());
    scene.loader.update(100);
    EXPECT_EQ(scene.player->character(), second);

    // The new character respawns in turn, after the service's RespawnTime.
    scene.players.RespawnTime = 2;
    scene.kill(*scene.player, 30);
    scene.loader.update(31.9);
    EXPECT_EQ(scene.player->character(), second);
    scene.loader.update(32);
    EXPECT_NE(scene.player->character(), second);
}

TEST(CharacterLoader, HandlersOfDestroyedHumanoidsArePruned) {
    // The old humanoids stay alive here (as a script holding them would keep them): only their
    // destruction can release the loader's handlers.
    SpawnedScene scene;
    std::vector<std::shared_ptr<Humanoid>> kept{humanoidOf(*scene.first)};
    for (int i = 0; i < 5; ++i) {
        scene.loader.spawnCharacter(*scene.player);
        kept.push_back(humanoidOf(*scene.player->character()));
    }
    EXPECT_LE(scene.loader.diedConnectionCount(), 2u);
}

TEST(CharacterLoader, OnlyThePlayersCurrentHumanoidBringsARespawn) {
    SpawnedScene scene;
    std::shared_ptr<Humanoid> first = humanoidOf(*scene.first);
    scene.players.loadCharacterHook(*scene.player);  // LoadCharacter: the first character is destroyed
    std::shared_ptr<Model> living = scene.player->character();
    scene.kill(*scene.player, 1);
    scene.loader.update(7);
    std::shared_ptr<Model> respawned = scene.player->character();
    ASSERT_NE(respawned, living) << "a death of the current character respawns it";

    // The destroyed first character's humanoid dies too late to matter.
    scene.game->gameTime = 8;
    first->setHealth(0);
    EXPECT_TRUE(scene.loader.pendingRespawns().empty());
    scene.loader.update(20);
    EXPECT_EQ(scene.player->character(), respawned);
    EXPECT_FALSE(respawned->isDestroyed());

    // Nor does a humanoid of a character the player no longer has, though it was never destroyed.
    std::shared_ptr<Humanoid> detached = humanoidOf(*respawned);
    auto other = std::make_shared<Model>();
    other->setParent(scene.workspace.shared_from_this());
    scene.player->setCharacter(other);
    scene.game->gameTime = 21;
    detached->setHealth(0);
    EXPECT_TRUE(detached->diedFired);
    EXPECT_TRUE(scene.loader.pendingRespawns().empty());
    scene.loader.update(40);
    EXPECT_EQ(scene.player->character(), other);
}

TEST(CharacterLoader, NoRespawnWithoutAutoLoadsOrForAPlayerWhoLeft) {
    SpawnedScene scene;
    scene.players.CharacterAutoLoads = false;
    scene.kill(*scene.player, 1);
    scene.loader.update(1000);
    EXPECT_EQ(scene.player->character(), scene.first);
    EXPECT_TRUE(scene.loader.pendingRespawns().empty());

    scene.players.CharacterAutoLoads = true;
    std::shared_ptr<Model> second = scene.loader.spawnCharacter(*scene.player);
    scene.kill(*scene.player, 2000);
    scene.player->setParent(nullptr);  // left the game
    scene.loader.update(2010);
    EXPECT_EQ(scene.player->character(), second);
    EXPECT_TRUE(scene.loader.pendingRespawns().empty());
}

TEST(CharacterLoader, LoadCharacterDuringAPendingRespawnGivesOneRespawn) {
    SpawnedScene scene;
    scene.kill(*scene.player, 10);
    ASSERT_TRUE(scene.players.loadCharacterHook);
    scene.players.loadCharacterHook(*scene.player);  // the script method LoadCharacter
    std::shared_ptr<Model> loaded = scene.player->character();
    EXPECT_EQ(loaded->parentRaw(), &scene.workspace);
    EXPECT_TRUE(scene.loader.pendingRespawns().empty());
    scene.loader.update(15);
    EXPECT_EQ(scene.player->character(), loaded);
}

TEST(CharacterLoader, CharacterRemovedDuringRespawn) {
    SpawnedScene scene;
    scene.kill(*scene.player, 10);
    scene.first->destroy();
    scene.run(0.1);  // the world lets go of the removed rig
    scene.loader.update(15);
    std::shared_ptr<Model> second = scene.player->character();
    ASSERT_TRUE(second);
    EXPECT_NE(second, scene.first);
    EXPECT_EQ(second->parentRaw(), &scene.workspace);
    scene.run(0.5);
    EXPECT_FALSE(humanoidOf(*second)->diedFired);
}

TEST(CharacterLoader, AvatarPaintsTheLocalCharacterAndLaterOnes) {
    LoaderScene scene;
    CharacterLoader loader(*scene.game);
    std::shared_ptr<Player> player = loader.createLocalPlayer(1, "Ann");
    AvatarData avatar;
    avatar.torso = {true, Color3{1, 0, 0}};
    avatar.hats = {hatItem("Cap", "Crown")};
    loader.setAvatar(avatar);  // no character yet: only stored
    EXPECT_FALSE(player->character());
    EXPECT_EQ(loader.avatar().hats.size(), 1u);

    std::shared_ptr<Model> character = loader.spawnCharacter(*player);
    EXPECT_EQ(partOf(*character, "Torso")->Color, (Color3{1, 0, 0}));
    ASSERT_TRUE(character->findFirstChild("Hats"));

    avatar.torso = {true, Color3{0, 0, 1}};
    avatar.hats.clear();
    loader.setAvatar(avatar);
    EXPECT_EQ(partOf(*character, "Torso")->Color, (Color3{0, 0, 1}));
    EXPECT_FALSE(character->findFirstChild("Hats"));

    // Characters of other players are left alone.
    auto other = std::make_shared<Player>();
    other->setParent(scene.players.shared_from_this());
    std::shared_ptr<Model> otherCharacter = loader.spawnCharacter(*other);
    avatar.torso = {true, Color3{0, 1, 0}};
    loader.setAvatar(avatar);
    EXPECT_EQ(partOf(*otherCharacter, "Torso")->Color, (Color3{0, 0, 1}));
    EXPECT_EQ(partOf(*character, "Torso")->Color, (Color3{0, 1, 0}));
}

TEST(CharacterLoader, DestroyedLoaderLeavesNoHookAndIgnoresDeaths) {
    LoaderScene scene;
    auto loader = std::make_unique<CharacterLoader>(*scene.game);
    std::shared_ptr<Player> player = loader->createLocalPlayer(1, "Ann");
    std::shared_ptr<Model> character = loader->spawnCharacter(*player);
    loader.reset();
    EXPECT_FALSE(scene.players.loadCharacterHook);
    scene.kill(*player, 1);  // the Died handler is gone with the loader
    EXPECT_TRUE(humanoidOf(*character)->diedFired);
}

}  // namespace
}  // namespace brivel
