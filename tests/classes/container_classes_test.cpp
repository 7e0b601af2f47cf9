#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "classes/Folder.h"
#include "core/Model.h"
#include "core/ScriptError.h"

namespace brivel {
namespace {

TEST(ContainerClasses, CatalogueRecords) {
    struct Case {
        const char* name;
        const char* base;
        bool creatable;
        bool service;
    };
    const Case cases[] = {
        {"DataModel", "Instance", false, false},
        {"Configuration", "Instance", true, false},
        {"ReplicatedStorage", "Instance", true, true},
        {"ReplicatedFirst", "Instance", true, true},
        {"ServerScriptService", "Instance", true, true},
        {"ServerStorage", "Instance", true, true},
        {"StarterGui", "Instance", true, true},
        {"HttpService", "Instance", true, true},
        {"SoundService", "Instance", true, true},
        {"StarterPlayerScripts", "Instance", true, false},
        {"StarterCharacterScripts", "Instance", true, false},
        {"PlayerScripts", "Instance", true, false},
        {"StarterPlayer", "Instance", true, true},
        {"Debris", "Instance", true, true},
        {"Model", "Instance", true, false},
        {"Workspace", "Model", true, true},
        {"PlayerGui", "Instance", true, false},
        {"Lighting", "Instance", true, true},
        {"Players", "Instance", true, true},
        {"RunService", "Instance", true, true},
        {"UserInputService", "Instance", true, true},
        {"TweenService", "Instance", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClassInfo* info = ClassRegistry::find(c.name);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->base, nullptr);
        EXPECT_EQ(info->base->name, c.base);
        EXPECT_EQ(info->isService, c.service);
        std::shared_ptr<Instance> made = ClassRegistry::create(c.name);
        EXPECT_EQ(made != nullptr, c.creatable);
        if (made) {
            EXPECT_EQ(made->Name, c.name);
            EXPECT_EQ(made->getProperty("ClassName"), Value(c.name));
        }
    }
}

TEST(ContainerClasses, DefaultsOfStarterPlayerAndWorkspace) {
    struct Case {
        const char* className;
        const char* property;
        Value expected;
    };
    const Case cases[] = {
        {"StarterPlayer", "CharacterWalkSpeed", Value(16.0)},
        {"StarterPlayer", "CharacterJumpPower", Value(50.0)},
        {"Workspace", "Gravity", Value(196.2)},
        {"Workspace", "FallenPartsDestroyHeight", Value(-500.0)},
        {"Workspace", "CurrentCamera", Value()},
        {"Workspace", "PrimaryPart", Value()},
        {"Workspace", "DistributedGameTime", Value(0.0)},
    };
    for (const Case& c : cases) {
        auto instance = ClassRegistry::create(c.className);
        EXPECT_EQ(instance->getProperty(c.property), c.expected) << c.className << "." << c.property;
    }
    auto starter = ClassRegistry::create("StarterPlayer");
    int fires = 0;
    starter->Changed.add([&](const std::vector<Value>&) { ++fires; });
    starter->setProperty("CharacterWalkSpeed", Value("16"));
    EXPECT_EQ(fires, 0);
    starter->setProperty("CharacterWalkSpeed", Value(20.0));
    EXPECT_EQ(starter->getProperty("CharacterWalkSpeed"), Value(20.0));
    EXPECT_EQ(fires, 1);
}

TEST(ContainerClasses, FolderNameAndClassName) {
    auto folder = ClassRegistry::create("Folder");
    folder->setProperty("Name", Value("Stuff"));
    EXPECT_EQ(folder->getProperty("Name"), Value("Stuff"));
    EXPECT_EQ(folder->getProperty("ClassName"), Value("Folder"));
}

TEST(ContainerClasses, PrimaryPartTakesOnlyParts) {
    auto model = std::make_shared<Model>();
    auto part = std::make_shared<Part>();
    part->setParent(model);
    model->setProperty("PrimaryPart", Value(part));
    EXPECT_EQ(model->getProperty("PrimaryPart"), Value(part));

    try {
        model->setProperty("PrimaryPart", Value(std::make_shared<Folder>()));
        FAIL() << "a Folder was accepted";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "Invalid value: Folder is not the expected type");
    }
    EXPECT_EQ(model->PrimaryPart.lock(), part);

    // Destroyed and released: reads nil, and assigning nil changes nothing.
    part->destroy();
    part.reset();
    EXPECT_EQ(model->getProperty("PrimaryPart"), Value());
    int fires = 0;
    model->Changed.add([&](const std::vector<Value>&) { ++fires; });
    model->setProperty("PrimaryPart", Value());
    EXPECT_EQ(fires, 0);
}

}  // namespace
}  // namespace brivel
