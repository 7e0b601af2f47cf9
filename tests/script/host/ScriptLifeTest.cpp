// What the script-level tests cannot see from inside a script: log lines, stopped scripts, module
// failures and cycles, and which scripts the runner starts in which host.

#include <gmock/gmock.h>

#include "HostFixture.h"
#include "classes/Folder.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "core/BasePart.h"
#include "core/Model.h"
#include "script/host/ScriptRunner.h"

namespace brivel::test {
namespace {

using ::testing::HasSubstr;

class ScriptLifeTest : public HostFixture {
protected:
    std::shared_ptr<ModuleScript> module(const std::string& name, const std::string& source) {
        auto made = std::make_shared<ModuleScript>();
        made->setName(name);
        made->Source = source;
        made->setParent(game->findService("Workspace"));
        return made;
    }

    size_t countLines(LogLevel level, const std::string& text) const {
        size_t count = 0;
        for (const LogLine& line : logLines) {
            if (line.level == level && line.message.find(text) != std::string::npos) ++count;
        }
        return count;
    }
};

TEST_F(ScriptLifeTest, WaitForChildWarnsOnceAfterFiveSecondsAndKeepsWaiting) {
    auto folder = std::make_shared<Folder>();
    folder->setName("Box");
    folder->setParent(game->findService("Workspace"));
    startScript(*vm, "Waiter", "local c = getInstance('Box'):WaitForChild('Late') record('got', c.Name)");
    vm->step(4.9);
    EXPECT_EQ(countLines(LogLevel::Warn, "Infinite yield possible"), 0u);
    vm->step(5.0);
    vm->step(11.0);
    ASSERT_EQ(countLines(LogLevel::Warn, "Infinite yield possible on 'Workspace.Box:WaitForChild(\"Late\")'"), 1u);
    for (const LogLine& line : logLines) {
        if (line.level == LogLevel::Warn) {
            EXPECT_EQ(line.category, "Script");
        }
    }
    EXPECT_TRUE(records.empty());
    auto late = std::make_shared<Folder>();
    late->setName("Late");
    late->setParent(folder);
    EXPECT_EQ(records, std::vector<std::string>{"got Late"});
}

TEST_F(ScriptLifeTest, AStoppedScriptsHandlersAndWaitsAreSilent) {
    auto part = std::make_shared<Part>();
    part->setName("P");
    part->setParent(game->findService("Workspace"));
    auto script = startScript(*vm, "Listener",
                              "local p = getInstance('P')\n"
                              "p.Changed:Connect(function(name) record('changed', name) end)\n"
                              "task.spawn(function() p:GetAttributeChangedSignal('x'):Wait() record('wait resumed') end)\n"
                              "p:WaitForChild('Never')");
    part->setName("Q");
    EXPECT_EQ(records, std::vector<std::string>{"changed Name"});
    EXPECT_EQ(vm->threadRefs.size(), 2u);
    vm->stopScript(script.get());
    EXPECT_TRUE(vm->threadRefs.empty());
    part->setName("R");
    part->setAttribute("x", Value(1.0));
    auto never = std::make_shared<Folder>();
    never->setName("Never");
    never->setParent(part);
    vm->step(10);
    EXPECT_EQ(records, std::vector<std::string>{"changed Name"});
    EXPECT_TRUE(part->Changed.empty() || part->Changed.slotCount() <= 1);
}

TEST_F(ScriptLifeTest, AFailingModuleFailsEveryRequirerAndAPcallSurvives) {
    module("Bad", "task.wait(1) error('boom')");
    module("Empty", "local x = 1");
    startScript(*vm, "A",
                "local ok, e = pcall(require, getInstance('Bad')) record('A', ok, e)\n"
                "local ok2, e2 = pcall(require, getInstance('Empty')) record('A2', ok2, e2)\n"
                "record(pcall(require, getInstance('Empty')))");
    startScript(*vm, "B", "local ok, e = pcall(require, getInstance('Bad')) record('B', ok, e)");
    EXPECT_TRUE(records.empty());
    vm->step(1.5);
    const std::string failed = "Requested module experienced an error while loading";
    ASSERT_EQ(records.size(), 4u);
    EXPECT_THAT(records[0], HasSubstr("A false"));
    EXPECT_THAT(records[0], HasSubstr(failed));
    EXPECT_THAT(records[1], HasSubstr("A2 false"));
    EXPECT_THAT(records[3], HasSubstr("B false"));
    EXPECT_THAT(records[3], HasSubstr(failed));
    EXPECT_EQ(countLines(LogLevel::Error, "Module code did not return exactly one value"), 1u);
    EXPECT_EQ(countLines(LogLevel::Error, "boom"), 1u);
}

TEST_F(ScriptLifeTest, RequireCyclesFailAtOnceNamingTheModule) {
    module("Self", "return require(script)");
    module("One", "return require(getInstance('Two'))");
    module("Two", "return require(getInstance('One'))");
    module("X", "return require(getInstance('Y'))");
    module("Y", "return require(getInstance('Z'))");
    module("Z", "return require(getInstance('X'))");
    startScript(*vm, "S",
                "for _, name in {'Self', 'One', 'Two', 'X', 'Z'} do\n"
                "  local ok, e = pcall(require, getInstance(name)) record(name, ok, e)\n"
                "end");
    ASSERT_EQ(records.size(), 5u);
    for (const std::string& line : records) {
        EXPECT_THAT(line, HasSubstr(" false ")) << line;
        EXPECT_THAT(line, HasSubstr("Requested module experienced an error while loading")) << line;
    }
    EXPECT_EQ(countLines(LogLevel::Error, "Recursive requires are not supported\n"), 1u);  // Self
    EXPECT_EQ(countLines(LogLevel::Error, "Recursive requires are not supported (Workspace.Two)"), 1u);
    EXPECT_EQ(countLines(LogLevel::Error, "Recursive requires are not supported (Workspace.Y)"), 1u);
    EXPECT_TRUE(vm->moduleWaits.empty());
}

TEST_F(ScriptLifeTest, AStoppedRequirerIsNotResumed) {
    module("Slow", "task.wait(1) return 1");
    auto script = startScript(*vm, "Requirer", "require(getInstance('Slow')) record('resumed')");
    startScript(*vm, "Other", "record('other', require(getInstance('Slow')))");
    vm->stopScript(script.get());
    vm->step(1.5);
    EXPECT_EQ(records, std::vector<std::string>{"other 1"});
}

TEST_F(ScriptLifeTest, AModuleThatNeverEndsNeverTakesTheValueOfAnotherThread) {
    module("Stuck", "coroutine.yield() return 'module value'");
    startScript(*vm, "Requirer", "record('module', require(getInstance('Stuck')))");
    churn(1000);
    startScript(*vm, "Late", "record('late', require(getInstance('Stuck')))");
    EXPECT_TRUE(records.empty());
}

TEST_F(ScriptLifeTest, AStoppedScriptLeavesNoWaitsBehind) {
    module("Never", "coroutine.yield() return 1");
    for (int i = 0; i < 1000; ++i) {
        startScript(*vm, "Requirer" + std::to_string(i), "require(getInstance('Never'))")->destroy();
    }
    ASSERT_EQ(vm->modules.size(), 1u);
    EXPECT_TRUE(vm->modules.begin()->second.waiters.empty());
    EXPECT_TRUE(vm->moduleWaits.empty());
    // A cancelled requirer stops waiting too.
    startScript(*vm, "Cancels", "task.cancel(task.spawn(function() require(getInstance('Never')) end))");
    EXPECT_TRUE(vm->modules.begin()->second.waiters.empty());
    EXPECT_TRUE(vm->moduleWaits.empty());

    auto sleeper = startScript(*vm, "Sleeper",
                               "task.defer(function() end)\n"
                               "task.delay(math.huge, function() end)\n"
                               "coroutine.wrap(function() task.wait(math.huge) end)()\n"
                               "task.spawn(function() workspace:WaitForChild('Nothing', math.huge) end)\n"
                               "task.wait(math.huge)");
    EXPECT_EQ(vm->waiting.size(), 3u);
    EXPECT_EQ(vm->deferred.size(), 1u);
    EXPECT_EQ(vm->timers.size(), 1u);
    sleeper->destroy();
    EXPECT_TRUE(vm->waiting.empty());
    EXPECT_TRUE(vm->deferred.empty());
    EXPECT_TRUE(vm->timers.empty());
    EXPECT_TRUE(vm->threadRefs.empty());
}

// A data model with Players and a local player, a host of each context and a runner for each.
class RunnerTest : public ScriptLifeTest {
protected:
    void SetUp() override {
        ScriptLifeTest::SetUp();
        client = makeHost(ContextKind::Client);
        player = std::make_shared<Player>();
        player->setName("Local");
        player->setParent(game->getService("Players"));
        game->players<Players>()->setLocalPlayer(player);
        serverRunner = std::make_unique<ScriptRunner>(*vm);
        clientRunner = std::make_unique<ScriptRunner>(*client);
    }

    void TearDown() override {
        serverRunner.reset();
        clientRunner.reset();
        client.reset();
        ScriptLifeTest::TearDown();
    }

    // Where a script of each kind runs: "server", "client", "both" or "none".
    std::string runsIn(const char* className, RunContext context, const std::shared_ptr<Instance>& container) {
        std::shared_ptr<BaseScript> script;
        if (std::string(className) == "LocalScript") {
            script = std::make_shared<LocalScript>();
        } else {
            script = std::make_shared<Script>();
        }
        script->RunContext = context;
        script->Source = "record(script.Name)";
        script->setName(std::string(className) + std::to_string(++counter));
        records.clear();
        script->setParent(container);
        serverRunner->flush();
        bool server = vm->isRunning(script.get());
        clientRunner->flush();
        bool clientRuns = client->isRunning(script.get());
        script->destroy();
        return server && clientRuns ? "both" : server ? "server" : clientRuns ? "client" : "none";
    }

    std::unique_ptr<LuaVM> client;
    std::shared_ptr<Player> player;
    std::unique_ptr<ScriptRunner> serverRunner;
    std::unique_ptr<ScriptRunner> clientRunner;
    int counter = 0;
};

TEST_F(RunnerTest, RulesByContextClassRunContextAndContainer) {
    auto workspace = game->findService("Workspace");
    auto sss = game->getService("ServerScriptService");
    auto storage = game->getService("ReplicatedStorage");
    auto first = game->getService("ReplicatedFirst");
    auto starterGui = game->getService("StarterGui");
    auto character = std::make_shared<Model>();
    character->setName("Character");
    character->setParent(workspace);
    player->setCharacter(character);
    const struct {
        const char* className;
        RunContext context;
        std::shared_ptr<Instance> container;
        const char* expected;
    } rows[] = {
        {"Script", RunContext::Legacy, sss, "server"},
        {"Script", RunContext::Legacy, workspace, "server"},
        {"Script", RunContext::Legacy, storage, "none"},
        {"Script", RunContext::Server, storage, "server"},
        {"Script", RunContext::Server, sss, "server"},
        {"Script", RunContext::Client, storage, "client"},
        {"Script", RunContext::Client, workspace, "client"},
        {"Script", RunContext::Client, first, "client"},
        {"Script", RunContext::Client, sss, "none"},
        {"Script", RunContext::Legacy, first, "none"},
        {"LocalScript", RunContext::Legacy, player, "client"},
        {"LocalScript", RunContext::Server, player, "client"},
        {"LocalScript", RunContext::Legacy, character, "client"},
        {"LocalScript", RunContext::Legacy, first, "client"},
        {"LocalScript", RunContext::Legacy, workspace, "none"},
        {"LocalScript", RunContext::Legacy, starterGui, "none"},
        {"LocalScript", RunContext::Legacy, sss, "none"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(runsIn(row.className, row.context, row.container), row.expected)
            << row.className << " " << static_cast<int>(row.context) << " in " << row.container->Name;
    }
}

TEST_F(RunnerTest, QueuedTwiceStartsOnceAndEnabledStartsAndStops) {
    auto script = std::make_shared<Script>();
    script->setName("Twice");
    script->Source = "record('start')";
    script->Enabled = false;
    script->setParent(game->getService("ServerScriptService"));
    serverRunner->flush();
    EXPECT_TRUE(records.empty());
    script->setProperty("Enabled", Value(true));
    serverRunner->consider(script);
    serverRunner->scanAll();
    serverRunner->flush();
    EXPECT_EQ(records, std::vector<std::string>{"start"});
    script->setProperty("Enabled", Value(false));
    EXPECT_FALSE(vm->isRunning(script.get()));
    script->setProperty("Enabled", Value(true));
    serverRunner->flush();
    EXPECT_EQ(records, (std::vector<std::string>{"start", "start"}));
}

TEST_F(RunnerTest, ScriptsQueuedDuringAFlushStartInItsNextPassesUpToFour) {
    // Each link clones itself as the next one; a flush starts four links.
    auto script = std::make_shared<Script>();
    script->setName("1");
    script->Source =
        "record(script.Name) local n = tonumber(script.Name)\n"
        "if n < 6 then local c = script:Clone() c.Name = tostring(n + 1) c.Parent = script.Parent end";
    script->setParent(game->getService("ServerScriptService"));
    serverRunner->flush();
    EXPECT_EQ(records, (std::vector<std::string>{"1", "2", "3", "4"}));
    serverRunner->flush();
    EXPECT_EQ(records, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

// A script whose source does not compile is reported once, however often it is queued again (the
// local player's arrival, a move, another scan); enabling it again is a new start and reports again.
TEST_F(RunnerTest, AScriptThatDoesNotCompileIsReportedOncePerStart) {
    auto broken = std::make_shared<Script>();
    broken->setName("Broken");
    broken->Source = "local x =\nlocal = 1";
    broken->setParent(game->getService("ServerScriptService"));
    auto local = std::make_shared<LocalScript>();
    local->setName("BrokenLocal");
    local->Source = "record(";
    local->setParent(game->getService("ReplicatedFirst"));
    const auto reports = [this](const char* name) { return countLines(LogLevel::Error, name); };

    serverRunner->scanAll();
    serverRunner->flush();
    clientRunner->scanAll();
    clientRunner->flush();
    EXPECT_EQ(reports("ServerScriptService.Broken:"), 1u);
    EXPECT_EQ(reports("ReplicatedFirst.BrokenLocal:"), 1u);

    // Another local player rescans everything; a move and a repeated scan queue them again.
    auto other = std::make_shared<Player>();
    other->setName("Other");
    other->setParent(game->getService("Players"));
    game->players<Players>()->setLocalPlayer(other);
    auto folder = std::make_shared<Folder>();
    folder->setParent(game->getService("ServerScriptService"));
    broken->setParent(folder);
    for (int round = 0; round < 3; ++round) {
        serverRunner->scanAll();
        serverRunner->flush();
        clientRunner->scanAll();
        clientRunner->flush();
    }
    EXPECT_EQ(reports("ServerScriptService.Broken:"), 1u);
    EXPECT_EQ(reports("ServerScriptService.Folder.Broken:"), 0u);
    EXPECT_EQ(reports("ReplicatedFirst.BrokenLocal:"), 1u);
    EXPECT_FALSE(vm->isRunning(broken.get()));

    // Enabled again: started afresh, fixed or not.
    broken->setProperty("Enabled", Value(false));
    broken->setProperty("Enabled", Value(true));
    serverRunner->flush();
    EXPECT_EQ(reports("ServerScriptService.Folder.Broken:"), 1u);
    local->Source = "record('fixed')";
    local->setProperty("Enabled", Value(false));
    local->setProperty("Enabled", Value(true));
    clientRunner->flush();
    EXPECT_TRUE(client->isRunning(local.get()));
    EXPECT_EQ(records, std::vector<std::string>{"fixed"});
}

}  // namespace
}  // namespace brivel::test
