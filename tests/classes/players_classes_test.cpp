// Registered properties of the player, input and mouse classes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/InputObject.h"
#include "classes/Mouse.h"
#include "classes/Player.h"
#include "core/ClassRegistry.h"
#include "core/Enums.h"
#include "classes/Players.h"
#include "core/ScriptError.h"
#include "classes/UserInputService.h"
#include "players_test_support.h"

namespace brivel {
namespace {

using testing::create;

struct Expected {
    const char* property;
    Value value;
};

void expectProperties(Instance& instance, const std::vector<Expected>& rows) {
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.property);
        Value actual = instance.getProperty(row.property);
        if (row.value.type() == ValueType::EnumItem) {
            ASSERT_EQ(actual.type(), ValueType::EnumItem);
            EXPECT_EQ(actual.debugString(), row.value.debugString());
        } else {
            EXPECT_TRUE(actual == row.value) << actual.debugString();
        }
    }
}

Value item(const char* type, int32_t value) {
    return Value(EnumValue{Enums::find(type), value});
}

TEST(PlayerClassesTest, FreshInstancesReadTheirDefaults) {
    auto players = create<Players>("Players");
    expectProperties(*players, {{"LocalPlayer", Value()},
                                {"RespawnTime", 5.0},
                                {"CharacterAutoLoads", true},
                                {"MaxPlayers", 50.0}});

    auto player = create<Player>("Player");
    expectProperties(*player, {{"Name", "Player"}, {"UserId", 0.0}, {"DisplayName", ""}, {"Character", Value()}});

    auto input = create<UserInputService>("UserInputService");
    expectProperties(*input, {{"MouseBehavior", item("MouseBehavior", 0)},
                              {"MouseIconEnabled", true},
                              {"MouseEnabled", true},
                              {"KeyboardEnabled", true},
                              {"TouchEnabled", false},
                              {"GamepadEnabled", false}});

    auto object = std::make_shared<InputObject>();
    expectProperties(*object, {{"KeyCode", item("KeyCode", 0)},
                               {"UserInputType", item("UserInputType", 22)},
                               {"UserInputState", item("UserInputState", 4)},
                               {"Position", Vec3{}},
                               {"Delta", Vec3{}}});
    EXPECT_EQ(object->classInfo().findProperty("KeyCode")->enumType, Enums::find("KeyCode"));

    auto mouse = std::make_shared<Mouse>();
    expectProperties(*mouse, {{"Hit", CFrame{}},
                              {"Target", Value()},
                              {"TargetFilter", Value()},
                              {"Origin", CFrame{}},
                              {"X", 0.0},
                              {"Y", 0.0},
                              {"ViewSizeX", 0.0},
                              {"ViewSizeY", 0.0},
                              {"Icon", ""}});
}

TEST(PlayerClassesTest, AccessMatchesTheCatalogue) {
    struct Row {
        const char* className;
        const char* property;
        bool hasSetter;
        bool scriptReadOnly;
    };
    const Row rows[] = {
        {"Players", "LocalPlayer", false, false},  {"Players", "MaxPlayers", true, true},
        {"Players", "RespawnTime", true, false},   {"Player", "UserId", true, true},
        {"Player", "Character", true, false},      {"UserInputService", "MouseEnabled", false, false},
        {"UserInputService", "MouseBehavior", true, false}, {"InputObject", "KeyCode", false, false},
        {"InputObject", "Position", true, true},   {"Mouse", "Target", true, true},
        {"Mouse", "TargetFilter", true, false},    {"Mouse", "Icon", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.className) + "." + row.property);
        const PropertyInfo* property = ClassRegistry::find(row.className)->findProperty(row.property);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(static_cast<bool>(property->setter), row.hasSetter);
        EXPECT_EQ(property->scriptReadOnly, row.scriptReadOnly);
    }
    EXPECT_EQ(ClassRegistry::create("InputObject"), nullptr);
    EXPECT_EQ(ClassRegistry::create("Mouse"), nullptr);
    EXPECT_TRUE(ClassRegistry::find("Players")->isService);
    EXPECT_FALSE(ClassRegistry::find("Player")->isService);
}

TEST(PlayerClassesTest, IntegerMembersRoundHalvesAwayFromZero) {
    auto players = create<Players>("Players");
    struct Case {
        double assigned;
        int32_t stored;
        bool fires;
    };
    const Case cases[] = {{10.5, 11, true}, {-10.5, -11, true}, {10.4, 10, true}, {10.2, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assigned);
        int fired = 0;
        Connection connection = players->Changed.add([&](const std::vector<Value>&) { ++fired; });
        players->setProperty("MaxPlayers", c.assigned);
        EXPECT_EQ(players->MaxPlayers, c.stored);
        EXPECT_EQ(fired, c.fires ? 1 : 0);
        connection.disconnect();
    }

    auto player = create<Player>("Player");
    player->setProperty("UserId", 9007199254740992.0);  // 2^53, beyond 32 bits
    EXPECT_EQ(player->UserId, 9007199254740992LL);
}

TEST(PlayerClassesTest, MouseTargetTakesOnlyParts) {
    auto mouse = std::make_shared<Mouse>();
    auto part = ClassRegistry::create("Part");
    mouse->setProperty("Target", part);
    EXPECT_EQ(mouse->getProperty("Target").asInstance(), part);
    try {
        mouse->setProperty("Target", ClassRegistry::create("Folder"));
        FAIL() << "a Folder became the target";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "Invalid value: Folder is not the expected type");
    }
    EXPECT_EQ(mouse->getProperty("Target").asInstance(), part);
    part.reset();
    EXPECT_TRUE(mouse->getProperty("Target").isNil());
}

}  // namespace
}  // namespace brivel
