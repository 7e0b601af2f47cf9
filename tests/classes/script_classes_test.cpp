// Script, remote and bindable classes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Remotes.h"
#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/Enums.h"
#include "players_test_support.h"

namespace brivel {
namespace {

using testing::create;
using testing::EventLog;

TEST(ScriptClassesTest, ScriptsStartEnabledWithLegacyContext) {
    for (const char* className : {"Script", "LocalScript"}) {
        SCOPED_TRACE(className);
        auto script = create<BaseScript>(className);
        EXPECT_TRUE(script->getProperty("Enabled").get<bool>());
        EXPECT_FALSE(script->getProperty("Disabled").get<bool>());
        EXPECT_EQ(script->getProperty("RunContext").debugString(), "Enum.RunContext.Legacy");
        EXPECT_EQ(script->getProperty("Source").get<std::string>(), "");
    }
    EXPECT_EQ(create<ModuleScript>("ModuleScript")->getProperty("Source").get<std::string>(), "");
    EXPECT_EQ(ClassRegistry::create("BaseScript"), nullptr);
    EXPECT_EQ(ClassRegistry::create("LuaSourceContainer"), nullptr);
    EXPECT_TRUE(ClassRegistry::find("LuaSourceContainer")->findProperty("Source")->scriptReadOnly);
}

TEST(ScriptClassesTest, DisabledIsTheNegationOfEnabled) {
    auto script = create<Script>("Script");
    EventLog log;
    log.listenWithArgument(script->Changed, "Changed");

    script->setProperty("Disabled", true);
    EXPECT_FALSE(script->Enabled);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed Enabled", "Changed Disabled"}));

    log.entries.clear();
    script->setProperty("Disabled", true);
    EXPECT_TRUE(log.entries.empty());

    script->setProperty("Enabled", true);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed Enabled"}));
    EXPECT_FALSE(script->getProperty("Disabled").get<bool>());
}

TEST(ScriptClassesTest, UnreliableRemoteEventIsARemoteEvent) {
    auto unreliable = create<UnreliableRemoteEvent>("UnreliableRemoteEvent");
    EXPECT_TRUE(unreliable->classInfo().isA("RemoteEvent"));
    EXPECT_EQ(unreliable->findEvent("OnServerEvent"), &unreliable->OnServerEvent);
    EXPECT_EQ(unreliable->findEvent("OnClientEvent"), &unreliable->OnClientEvent);

    auto bindable = create<BindableEvent>("BindableEvent");
    EXPECT_EQ(bindable->findEvent("Event"), &bindable->Event);

    auto function = create<RemoteFunction>("RemoteFunction");
    EXPECT_FALSE(function->serverInvoke);
    EXPECT_FALSE(function->clientInvoke);
    EXPECT_FALSE(create<BindableFunction>("BindableFunction")->onInvoke);
}

}  // namespace
}  // namespace brivel
