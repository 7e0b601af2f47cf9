// The completion vocabulary and the candidates offered for cursor positions.
#include "studio/scripting/tools/LuauTools.h"

#include "core/ClassRegistry.h"
#include "core/Enums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace studio {
namespace {

using Completion = LuauTools::Completion;

std::vector<std::string> texts(const std::vector<Completion>& list) {
    std::vector<std::string> out;
    for (const Completion& c : list)
        out.push_back(c.text);
    return out;
}

bool allOfKind(const std::vector<Completion>& list, const std::string& kind) {
    return std::all_of(list.begin(), list.end(), [&](const Completion& c) { return c.kind == kind; });
}

const Completion* find(const std::vector<Completion>& list, const std::string& text) {
    for (const Completion& c : list)
        if (c.text == text)
            return &c;
    return nullptr;
}

const char* const kScript = "local Players = game:GetService(\"Players\")\n"
                            "local gravity = workspace.Gravity\n"
                            "local function greet(player)\n"
                            "\tprint(\"hi\", player.Name, 0x1F, 3abc)\n"
                            "end\n"
                            "Players.PlayerAdded:Connect(greet) -- GreetAll later\n";

TEST(LuauCatalogue, TablesHoldTheFixedVocabulary) {
    const auto& keywords = LuauTools::keywords();
    ASSERT_EQ(keywords.size(), 25u);
    EXPECT_EQ(keywords.front(), "and");
    EXPECT_EQ(keywords.back(), "while");
    const auto& globals = LuauTools::builtinIdentifiers();
    ASSERT_EQ(globals.size(), 59u);
    EXPECT_EQ(globals.front(), "game");
    EXPECT_EQ(globals.back(), "gcinfo");
    EXPECT_EQ(std::count(globals.begin(), globals.end(), "typeof"), 1);
    EXPECT_EQ(std::count(keywords.begin(), keywords.end(), "typeof"), 1);
    EXPECT_EQ(&LuauTools::keywords(), &keywords);
    EXPECT_EQ(&LuauTools::builtinIdentifiers(), &globals);
}

TEST(LuauCompletion, FreeNamesAtTheStartOfAStatement) {
    // Nothing typed: the first 60 of the 82 distinct reserved words and global names, in byte order.
    std::vector<Completion> all = LuauTools::complete(kScript, "", "");
    ASSERT_EQ(all.size(), 60u);
    std::vector<std::string> names = texts(all);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"BrickColor", "CFrame", "Color3", "Enum", "Game"}));
    EXPECT_EQ(names[58], "select");
    EXPECT_EQ(names[59], "setmetatable");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(find(all, "gravity"), nullptr);

    struct Case {
        const char* prefix;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"pr", {{"print", "global"}}},
        {"Pri", {{"print", "global"}}},
        {"print", {}},
        // Tables first, then the script's names (none is taken from inside "0x1F" or "3abc").
        {"G", {{"Game", "global"}, {"game", "global"}, {"gcinfo", "global"}, {"getmetatable", "global"}, {"GetService", "local"},
               {"Gravity", "local"}, {"GreetAll", "local"}, {"gravity", "local"}, {"greet", "local"}}},
        {"ty", {{"type", "keyword"}, {"typeof", "keyword"}}},
        {"abc", {}},
        {"x1", {}},
        {"pLaY", {{"PlayerAdded", "local"}, {"Players", "local"}, {"player", "local"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::vector<Completion> got = LuauTools::complete(kScript, "\t", c.prefix);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const Completion& item : got)
            pairs.emplace_back(item.text, item.kind);
        EXPECT_EQ(pairs, c.expected);
    }
    // An operator or a keyword before the word still asks for free names.
    EXPECT_EQ(texts(LuauTools::complete(kScript, "local x = 1 + ", "gr")),
              (std::vector<std::string>{"Gravity", "GreetAll", "gravity", "greet"}));
}

TEST(LuauCompletion, MethodsAfterAColon) {
    std::vector<Completion> onGame = LuauTools::complete(kScript, "local s = game:", "");
    ASSERT_EQ(onGame.size(), 123u);
    EXPECT_TRUE(allOfKind(onGame, "method"));
    std::vector<std::string> names = texts(onGame);
    EXPECT_EQ(names.front(), "GetService");
    EXPECT_EQ(std::count(names.begin(), names.end(), "FindService"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "GetService"), 1);
    EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));

    std::vector<Completion> onWorkspace = LuauTools::complete(kScript, "  workspace:", "Fi");
    EXPECT_EQ(texts(onWorkspace),
              (std::vector<std::string>{"FindFirstAncestor", "FindFirstAncestorOfClass", "FindFirstAncestorWhichIsA", "FindFirstChild",
                                        "FindFirstChildOfClass", "FindFirstChildWhichIsA", "FindFirstDescendant", "FindService", "Fire",
                                        "FireAllClients", "FireClient", "FireServer"}));
    // Instances, data types and signals alike: the method list does not depend on the path.
    EXPECT_EQ(texts(LuauTools::complete(kScript, "v:", "Dot")), std::vector<std::string>{});
    EXPECT_EQ(texts(LuauTools::complete(kScript, "v:", "Cro")), std::vector<std::string>{"Cross"});
    EXPECT_EQ(texts(LuauTools::complete(kScript, "Players.PlayerAdded:", "Con")), std::vector<std::string>{"Connect"});
}

TEST(LuauCompletion, EnumTypesAndItemsAfterEnum) {
    std::vector<Completion> types = LuauTools::complete(kScript, "local k = Enum.", "");
    ASSERT_EQ(types.size(), brivel::Enums::all().size());
    EXPECT_TRUE(allOfKind(types, "Enum"));
    EXPECT_NE(find(types, "KeyCode"), nullptr);
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end(), [](const Completion& a, const Completion& b) { return a.text < b.text; }));

    std::vector<Completion> keys = LuauTools::complete(kScript, "if key == Enum.KeyCode.", "");
    const brivel::EnumType* keyCode = brivel::Enums::find("KeyCode");
    ASSERT_NE(keyCode, nullptr);
    ASSERT_EQ(keys.size(), keyCode->items.size());
    EXPECT_TRUE(allOfKind(keys, "EnumItem"));
    EXPECT_NE(find(keys, keyCode->items.front().name), nullptr);

    EXPECT_TRUE(LuauTools::complete(kScript, "x = Enum.NoSuchType.", "").empty());
    EXPECT_TRUE(LuauTools::complete(kScript, "x = Enum.KeyCode.A.", "").empty());
}

TEST(LuauCompletion, LibraryMembersAfterADot) {
    std::vector<Completion> floor = LuauTools::complete(kScript, "local n = math.", "fl");
    ASSERT_EQ(floor.size(), 1u);
    EXPECT_EQ(floor[0].text, "floor");
    EXPECT_EQ(floor[0].kind, "library");

    // Every library by name, with the number of its members.
    const std::pair<const char*, size_t> libraries[] = {
        {"BrickColor", 11}, {"CFrame", 9},  {"Color3", 5},   {"Instance", 1}, {"Random", 1},    {"Ray", 1},    {"RaycastParams", 1},
        {"TweenInfo", 1},   {"UDim", 1},    {"UDim2", 3},    {"Vector2", 5},  {"Vector3", 6},   {"bit32", 14}, {"coroutine", 8},
        {"math", 34},       {"os", 4},      {"string", 17},  {"table", 14},   {"task", 5},      {"utf8", 6},
    };
    for (const auto& [name, count] : libraries) {
        SCOPED_TRACE(name);
        std::vector<Completion> members = LuauTools::complete(kScript, std::string("x = ") + name + ".", "");
        EXPECT_EQ(members.size(), count);
        EXPECT_TRUE(allOfKind(members, "library"));
    }
    // Names are case-sensitive: vector3 is no library and gets the long member list.
    std::vector<Completion> lower = LuauTools::complete(kScript, "local v = vector3.", "");
    EXPECT_GT(lower.size(), 100u);
    EXPECT_EQ(find(lower, "new"), nullptr);
}

TEST(LuauCompletion, PropertiesEventsFieldsAndNamesAfterADot) {
    std::vector<Completion> members = LuauTools::complete(kScript, "local p = workspace.", "");
    std::vector<std::string> names = texts(members);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // Every property and event of every class.
    for (const brivel::ClassInfo* info : brivel::ClassRegistry::all()) {
        for (const auto& property : info->properties)
            ASSERT_NE(find(members, property.name), nullptr) << property.name;
        for (const auto& event : info->events)
            ASSERT_NE(find(members, event.name), nullptr) << event.name;
    }
    // A name that is a property and a data-type field is listed once, as a property.
    ASSERT_NE(find(members, "Position"), nullptr);
    EXPECT_EQ(find(members, "Position")->kind, "property");
    EXPECT_EQ(find(members, "Touched")->kind, "event");
    EXPECT_EQ(find(members, "LookVector")->kind, "member");
    EXPECT_EQ(find(members, "GreetAll")->kind, "name");
    EXPECT_EQ(find(members, "gravity"), nullptr); // not capitalised

    // Trailing blanks are ignored; the prefix filters without regard to letter case.
    EXPECT_EQ(texts(LuauTools::complete(kScript, "game. ", "Wor")), texts(LuauTools::complete(kScript, "game.", "Wor")));
    EXPECT_NE(find(LuauTools::complete(kScript, "game.", "nA"), "Name"), nullptr);
    // After the concatenation operator the path is empty: the long list.
    EXPECT_EQ(LuauTools::complete(kScript, "local s = a .. ", "").size(), members.size());
}

TEST(LuauCompletion, AnyInputGivesAListNeverAnException) {
    std::string deep(200000, '.');
    EXPECT_NO_THROW(LuauTools::complete(deep, deep, ""));
    EXPECT_NO_THROW(LuauTools::complete(std::string(1000, '\0'), std::string(10, '\0') + ":", "\xff"));
    std::mt19937 rng(3);
    for (int round = 0; round < 30; ++round) {
        std::string bytes(size_t(rng() % 2048), '\0');
        for (char& c : bytes)
            c = char(rng() % 256);
        std::string line = bytes.substr(0, bytes.size() / 3) + (round % 2 ? "." : ":");
        EXPECT_NO_THROW(LuauTools::complete(bytes, line, bytes.substr(0, round % 4)));
    }
}

}  // namespace
}  // namespace studio
