// The core scripts: reading the folders, the installed scripts and the copies of the StarterGui.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "classes/Containers.h"
#include "classes/Folder.h"
#include "classes/GuiBase.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Scripts.h"
#include "classes/StarterPlayer.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "platform/platform_temp_dir.h"
#include "script/host/CoreScripts.h"
#include "script/host/LuaVM.h"

namespace brivel {
namespace {

using test::TempDir;

// A "lua" folder with the three required scripts and two library modules.
void writeStandardFolder(const TempDir& dir) {
    dir.write("lua/Core/ControlScript.luau", "-- control\n");
    dir.write("lua/Core/CameraScript.luau", "-- camera\n");
    dir.write("lua/Core/Animate.luau", "-- animate\n");
    dir.write("lua/Libraries/Zeta.luau", "return 'z'\n");
    dir.write("lua/Libraries/Alpha.luau", "return 'a'\n");
}

std::vector<std::string> childNames(const Instance& instance) {
    std::vector<std::string> names;
    for (const auto& child : instance.children()) names.push_back(child->Name);
    return names;
}

TEST(CoreScriptsLoad, ReadsBothFoldersByteForByteAndIgnoresOtherEntries) {
    TempDir dir;
    writeStandardFolder(dir);
    dir.write("lua/Core/Extra.luau", "line one\r\nline two\r\n");
    dir.write("lua/Core/notes.txt", "not a script");
    dir.write("lua/Core/Nested/Deep.luau", "-- in a subfolder");
    dir.write("lua/Libraries/Readme.md", "not a module");
    std::filesystem::create_directories(dir.path() / "lua/Libraries/Broken.luau");  // cannot be read as a file

    CoreScripts core(dir.path() / "lua");
    std::string error;
    ASSERT_TRUE(core.load(error)) << error;
    EXPECT_EQ(core.coreSources.size(), 4u);
    EXPECT_EQ(core.coreSources.at("Extra"), "line one\r\nline two\r\n");
    EXPECT_FALSE(core.coreSources.contains("Deep"));
    EXPECT_FALSE(core.coreSources.contains("notes"));
    ASSERT_EQ(core.librarySources.size(), 3u);
    EXPECT_EQ(core.librarySources.at("Alpha"), "return 'a'\n");
    EXPECT_EQ(core.librarySources.at("Broken"), "");
}

TEST(CoreScriptsLoad, FailuresNameTheMissingFolderOrScript) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> folders;
        std::string expected;  // "<root>" stands for the root folder
    };
    const std::vector<Case> cases = {
        {"no Core", {{"lua/Libraries/A.luau", ""}}, {}, "missing directory <root>/Core"},
        {"Core is a file", {{"lua/Core", "x"}, {"lua/Libraries/A.luau", ""}}, {}, "missing directory <root>/Core"},
        {"no Libraries",
         {{"lua/Core/ControlScript.luau", ""}, {"lua/Core/CameraScript.luau", ""}, {"lua/Core/Animate.luau", ""}},
         {},
         "missing directory <root>/Libraries"},
        {"Animate in capitals",
         {{"lua/Core/ControlScript.luau", ""}, {"lua/Core/CameraScript.luau", ""}, {"lua/Core/Animate.LUAU", ""}},
         {"lua/Libraries"},
         "core script missing: lua/Core/Animate.luau"},
        {"control and animate missing", {{"lua/Core/CameraScript.luau", ""}}, {"lua/Libraries"},
         "core script missing: lua/Core/ControlScript.luau"},
        {"camera missing", {{"lua/Core/ControlScript.luau", ""}, {"lua/Core/Animate.luau", ""}}, {"lua/Libraries"},
         "core script missing: lua/Core/CameraScript.luau"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [path, text] : c.files) dir.write(path, text);
        for (const std::string& folder : c.folders) std::filesystem::create_directories(dir.path() / folder);
        const std::filesystem::path root = dir.path() / "lua";
        std::string expected = c.expected;
        if (size_t at = expected.find("<root>"); at != std::string::npos) expected.replace(at, 6, root.string());
        CoreScripts core(root);
        std::string error;
        EXPECT_FALSE(core.load(error));
        EXPECT_EQ(error, expected);
    }
}

TEST(CoreScriptsLoad, ReadDirLeavesTheMapAloneForAMissingFolder) {
    TempDir dir;
    std::map<std::string, std::string> out{{"Kept", "source"}};
    std::string error;
    EXPECT_FALSE(readDir(dir.path() / "absent", out, error));
    EXPECT_EQ(error, "missing directory " + (dir.path() / "absent").string());
    EXPECT_EQ(out.size(), 1u);
    // A link to a folder counts as the folder.
    dir.write("real/One.luau", "1");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    EXPECT_TRUE(readDir(dir.path() / "link", out, error));
    EXPECT_EQ(out.at("One"), "1");
}

class CoreScriptsInstall : public ::testing::Test {
protected:
    void SetUp() override {
        writeStandardFolder(dir);
        core = std::make_unique<CoreScripts>(dir.path() / "lua");
        std::string error;
        ASSERT_TRUE(core->load(error)) << error;
        game = DataModel::create();
        player = std::make_shared<Player>();
        player->setName("Tester");
        player->setParent(game->getService("Players"));
    }

    std::shared_ptr<Instance> playerScripts() const { return player->findFirstChild("PlayerScripts"); }
    std::shared_ptr<Instance> playerGui() const { return player->findFirstChildWhichIsA("PlayerGui"); }

    std::shared_ptr<ScreenGui> addStarterScreen(const std::string& name, bool resetOnSpawn) {
        auto screen = std::make_shared<ScreenGui>();
        screen->Name = name;
        screen->ResetOnSpawn = resetOnSpawn;
        screen->setParent(game->getService("StarterGui"));
        return screen;
    }

    std::shared_ptr<Model> newCharacter() {
        auto character = std::make_shared<Model>();
        character->Name = "Tester";
        player->setCharacter(character);
        characters.push_back(character);  // the player refers to its character weakly
        return character;
    }

    TempDir dir;
    std::unique_ptr<CoreScripts> core;
    std::shared_ptr<DataModel> game;
    std::shared_ptr<Player> player;
    std::vector<std::shared_ptr<Model>> characters;
};

TEST_F(CoreScriptsInstall, MakeScriptIsAnUnparentedUnarchivableLocalScriptWithEveryLibrary) {
    std::shared_ptr<LocalScript> script = core->makeScript("CameraScript");
    EXPECT_EQ(script->Name, "CameraScript");
    EXPECT_EQ(script->Source, "-- camera\n");
    EXPECT_FALSE(script->Archivable);
    EXPECT_EQ(script->parent(), nullptr);
    ASSERT_EQ(childNames(*script), (std::vector<std::string>{"Alpha", "Zeta"}));
    auto module = std::dynamic_pointer_cast<ModuleScript>(script->children()[1]);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->Source, "return 'z'\n");
    EXPECT_TRUE(module->Archivable);

    EXPECT_EQ(core->makeScript("Unknown")->Source, "");
    EXPECT_FALSE(core->coreSources.contains("Unknown"));
}

TEST_F(CoreScriptsInstall, EmptyLibrariesFolderGivesScriptsWithoutChildren) {
    std::filesystem::remove(dir.path() / "lua/Libraries/Alpha.luau");
    std::filesystem::remove(dir.path() / "lua/Libraries/Zeta.luau");
    CoreScripts bare(dir.path() / "lua");
    std::string error;
    ASSERT_TRUE(bare.load(error)) << error;
    EXPECT_TRUE(bare.makeScript("Animate")->children().empty());
}

TEST_F(CoreScriptsInstall, PlayerScriptsGetControlAndCameraOnce) {
    core->installPlayerScripts(*player);
    ASSERT_NE(playerScripts(), nullptr);
    EXPECT_EQ(playerScripts()->className(), "PlayerScripts");
    EXPECT_EQ(childNames(*playerScripts()), (std::vector<std::string>{"ControlScript", "CameraScript"}));
    EXPECT_EQ(childNames(*player), (std::vector<std::string>{"PlayerScripts", "PlayerGui"}));
    EXPECT_EQ(core->connections.size(), 1u);

    // A second call adds no scripts, but copies the GUI again and connects a second handler.
    addStarterScreen("Hud", true);
    core->installPlayerScripts(*player);
    EXPECT_EQ(childNames(*playerScripts()), (std::vector<std::string>{"ControlScript", "CameraScript"}));
    EXPECT_EQ(childNames(*playerGui()), (std::vector<std::string>{"Hud"}));
    EXPECT_EQ(core->connections.size(), 2u);
}

TEST_F(CoreScriptsInstall, ScriptsTheGameShipsReplaceTheBuiltInOnes) {
    // The game's own camera script in StarterPlayerScripts, and a control script already there.
    auto starterScripts = game->getService("StarterPlayer")->findFirstChild("StarterPlayerScripts");
    ASSERT_NE(starterScripts, nullptr);
    auto gameCamera = std::make_shared<LocalScript>();
    gameCamera->Name = "CameraScript";
    gameCamera->setParent(starterScripts);
    auto existing = std::make_shared<PlayerScripts>();
    existing->setParent(player);
    auto ownControl = std::make_shared<LocalScript>();
    ownControl->Name = "ControlScript";
    ownControl->setParent(existing);

    core->installPlayerScripts(*player);
    EXPECT_EQ(playerScripts(), existing);
    EXPECT_EQ(childNames(*existing), (std::vector<std::string>{"ControlScript"}));
    EXPECT_EQ(existing->children()[0], ownControl);
}

TEST_F(CoreScriptsInstall, CharacterGetsAnimateUnlessItHasOne) {
    auto character = std::make_shared<Model>();
    core->installCharacterScripts(*character);
    auto animate = std::dynamic_pointer_cast<LocalScript>(character->findFirstChild("Animate"));
    ASSERT_NE(animate, nullptr);
    EXPECT_EQ(animate->Source, "-- animate\n");
    core->installCharacterScripts(*character);
    EXPECT_EQ(character->children().size(), 1u);

    // Clones of the character leave the core script behind.
    std::shared_ptr<Instance> copy = character->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->children().empty());

    // The game's own Animate (of any class) is kept.
    auto other = std::make_shared<Model>();
    auto own = std::make_shared<Folder>();
    own->Name = "Animate";
    own->setParent(other);
    core->installCharacterScripts(*other);
    EXPECT_EQ(childNames(*other), (std::vector<std::string>{"Animate"}));
    EXPECT_EQ(other->children()[0], own);
}

TEST_F(CoreScriptsInstall, GuiCopiesEverythingFirstThenResetsOnlyScreensThatAskFromTheSecondCharacter) {
    addStarterScreen("Hud", true);
    addStarterScreen("Scoreboard", false);
    auto note = std::make_shared<Folder>();
    note->Name = "Note";
    note->setParent(game->getService("StarterGui"));
    auto hidden = std::make_shared<Folder>();
    hidden->Name = "Hidden";
    hidden->Archivable = false;
    hidden->setParent(game->getService("StarterGui"));

    core->installPlayerGui(*player);
    std::shared_ptr<Instance> gui = playerGui();
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(childNames(*gui), (std::vector<std::string>{"Hud", "Scoreboard", "Note"}));
    std::shared_ptr<Instance> firstHud = gui->findFirstChild("Hud");
    std::shared_ptr<Instance> scoreboard = gui->findFirstChild("Scoreboard");

    // The player had no character: the first one keeps the first copy.
    newCharacter();
    EXPECT_EQ(gui->findFirstChild("Hud"), firstHud);
    EXPECT_EQ(gui->children().size(), 3u);

    // Screens added by scripts: one that resets, one that stays.
    auto scripted = std::make_shared<ScreenGui>();
    scripted->Name = "Scripted";
    scripted->setParent(gui);
    auto kept = std::make_shared<ScreenGui>();
    kept->Name = "Kept";
    kept->ResetOnSpawn = false;
    kept->setParent(gui);

    newCharacter();
    EXPECT_EQ(childNames(*gui), (std::vector<std::string>{"Scoreboard", "Note", "Kept", "Hud"}));
    EXPECT_NE(gui->findFirstChild("Hud"), firstHud);
    EXPECT_TRUE(firstHud->isDestroyed());
    EXPECT_TRUE(scripted->isDestroyed());
    EXPECT_EQ(gui->findFirstChild("Scoreboard"), scoreboard);
}

TEST_F(CoreScriptsInstall, PlayerWithACharacterGetsAResetCopyOnTheNextCharacter) {
    addStarterScreen("Hud", true);
    newCharacter();
    auto existingGui = std::make_shared<PlayerGui>();
    existingGui->setParent(player);
    core->installPlayerGui(*player);
    EXPECT_EQ(playerGui(), existingGui);
    std::shared_ptr<Instance> firstHud = existingGui->findFirstChild("Hud");
    ASSERT_NE(firstHud, nullptr);

    newCharacter();
    ASSERT_EQ(existingGui->children().size(), 1u);
    EXPECT_NE(existingGui->findFirstChild("Hud"), firstHud);
}

TEST_F(CoreScriptsInstall, WithoutStarterGuiNothingIsCopiedAndNothingFails) {
    game->findService("StarterGui")->destroy();
    core->installPlayerScripts(*player);
    ASSERT_NE(playerGui(), nullptr);
    EXPECT_TRUE(playerGui()->children().empty());
    newCharacter();
    newCharacter();
    EXPECT_TRUE(playerGui()->children().empty());
}

TEST_F(CoreScriptsInstall, DestroyingTheObjectEndsTheRespawnCopies) {
    addStarterScreen("Hud", true);
    newCharacter();
    core->installPlayerGui(*player);
    std::shared_ptr<Instance> hud = playerGui()->findFirstChild("Hud");
    core.reset();
    newCharacter();
    EXPECT_EQ(playerGui()->findFirstChild("Hud"), hud);
    EXPECT_FALSE(hud->isDestroyed());
}

TEST_F(CoreScriptsInstall, PlayersWhoLeaveOrAreDestroyedTakeTheirHandlersAlong) {
    addStarterScreen("Hud", true);
    auto& players = static_cast<Players&>(*game->getService("Players"));
    core->installPlayerScripts(*player);
    newCharacter();

    // Many players join and leave, half of them removed and half destroyed; the test keeps
    // every one alive, so only the sweep can end their handlers.
    std::vector<std::shared_ptr<Player>> visitors;
    for (int i = 0; i < 200; ++i) {
        auto visitor = std::make_shared<Player>();
        visitor->setParent(game->getService("Players"));
        core->installPlayerScripts(*visitor);
        if (i % 2 == 0) {
            visitor->setParent(nullptr);
        } else {
            visitor->destroy();
        }
        visitors.push_back(visitor);
    }
    EXPECT_EQ(core->connections.size(), 1u);
    EXPECT_EQ(core->leaveHandlers.size(), 2u);
    EXPECT_LT(players.PlayerRemoving.slotCount(), 16u);

    // A player who left gets no fresh copies any more; the one who stayed still does.
    std::shared_ptr<Player> left = visitors.front();
    std::shared_ptr<Instance> leftHud = left->findFirstChildWhichIsA("PlayerGui")->findFirstChild("Hud");
    ASSERT_NE(leftHud, nullptr);
    for (int i = 0; i < 2; ++i) {
        auto character = std::make_shared<Model>();
        left->setCharacter(character);
        characters.push_back(character);
    }
    EXPECT_FALSE(leftHud->isDestroyed());
    std::shared_ptr<Instance> hud = playerGui()->findFirstChild("Hud");
    newCharacter();
    EXPECT_TRUE(hud->isDestroyed());
    EXPECT_NE(playerGui()->findFirstChild("Hud"), nullptr);

    // The staying player's own departure sweeps the rest.
    player->setParent(nullptr);
    EXPECT_TRUE(core->connections.empty());
    EXPECT_TRUE(core->leaveHandlers.empty());
}

TEST_F(CoreScriptsInstall, APlayerOutsideThePlayersServiceIsSweptWhenDestroyed) {
    auto loose = std::make_shared<Player>();
    core->installPlayerGui(*loose);
    EXPECT_EQ(core->connections.size(), 1u);
    EXPECT_EQ(core->leaveHandlers.size(), 1u);
    loose->destroy();
    EXPECT_TRUE(core->connections.empty());
    EXPECT_TRUE(core->leaveHandlers.empty());
}

// The shipped core scripts and library modules beside the test program compile.
TEST(CoreScriptsShipped, EverySourceBesideTheProgramCompiles) {
    std::error_code code;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
    ASSERT_FALSE(code) << code.message();
    CoreScripts core(program.parent_path() / "lua");
    std::string error;
    ASSERT_TRUE(core.load(error)) << error;
    EXPECT_FALSE(core.librarySources.empty());

    std::shared_ptr<DataModel> game = DataModel::create();
    LuaVM host(*game, ContextKind::Client);
    for (const auto* sources : {&core.coreSources, &core.librarySources}) {
        for (const auto& [name, source] : *sources) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(source.empty());
            int top = lua_gettop(host.state);
            EXPECT_TRUE(LuaVM::loadChunk(host.state, name, source, error)) << error;
            lua_settop(host.state, top);
        }
    }
}

}  // namespace
}  // namespace brivel
