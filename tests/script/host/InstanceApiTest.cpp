// The Instance userdata: member lookup order, assignment, method calls along the base chain,
// context-only members and the method registry.

#include <gmock/gmock.h>

#include "HostFixture.h"
#include "classes/Remotes.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "script/host/InstanceApi.h"

namespace brivel::test {
namespace {

using ::testing::HasSubstr;

class InstanceApiTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        part = std::make_shared<Part>();
        part->setName("P");
        part->setParent(game->findService("Workspace"));
    }

    std::shared_ptr<Part> part;
};

int extraMethod(lua_State* L) {
    lua_pushliteral(L, "model");
    return 1;
}

int workspaceMethod(lua_State* L) {
    lua_pushliteral(L, "workspace");
    return 1;
}

TEST_F(InstanceApiTest, MembersAreFoundInOrderPropertyMethodEventChild) {
    // A child named like each kind of member is hidden behind it.
    for (const char* name : {"Name", "Destroy", "Touched", "Kid"}) {
        auto child = std::make_shared<Part>();
        child->setName(name);
        child->setParent(part);
    }
    EXPECT_EQ(run("local p = getInstance('P')\n"
                  "record(typeof(p.Name), p.Name)\n"
                  "record(typeof(p.Destroy), p.Destroy == p.Destroy)\n"
                  "record(typeof(p.Touched), tostring(p.Touched))\n"
                  "record(typeof(p.Kid), p.Kid.Name)\n"
                  "record(p:FindFirstChild('Name').ClassName)\n"
                  "record(tostring(p), tostring(p.Parent))"),
              "");
    EXPECT_EQ(records, (std::vector<std::string>{"string P", "function true", "ZEPScriptSignal Signal Touched",
                                                  "Instance Kid", "Part", "P Workspace"}));
    EXPECT_EQ(failure("return getInstance('P').Missing"), "Missing is not a valid member of Part \"Workspace.P\"");
    EXPECT_EQ(failure("return getInstance('P')[true]"), "invalid argument #2 to '__index' (string expected, got boolean)");
}

TEST_F(InstanceApiTest, ColonCallsReachOnlyMethodsAndDotCallsCheckSelf) {
    auto child = std::make_shared<Part>();
    child->setName("Kid");
    child->setParent(part);
    EXPECT_EQ(run("local p = getInstance('P')\n"
                  "record(p.FindFirstChild(p, 'Kid') == p:FindFirstChild('Kid'))"),
              "");
    EXPECT_EQ(records, std::vector<std::string>{"true"});
    // Only methods answer a `:` call: a child, a property, an event or a callback member is an
    // unknown member there.
    auto bindable = std::make_shared<BindableFunction>();
    bindable->setName("Bindable");
    bindable->setParent(game->findService("Workspace"));
    const struct {
        const char* statement;
        const char* message;
    } calls[] = {
        {"getInstance('P'):Kid()", "Kid is not a valid member of Part \"Workspace.P\""},
        {"getInstance('P'):Name()", "Name is not a valid member of Part \"Workspace.P\""},
        {"getInstance('P'):Touched()", "Touched is not a valid member of Part \"Workspace.P\""},
        {"getInstance('Bindable'):OnInvoke()", "OnInvoke is not a valid member of BindableFunction \"Workspace.Bindable\""},
        {"local c = getInstance('P').Touched:Connect(function() end) c:Connected()",
         "Connected is not a valid member of ZEPScriptConnection"},
        {"getInstance('P').Touched:Fire()", "Fire is not a valid member of ZEPScriptSignal"},
    };
    for (const auto& call : calls) EXPECT_EQ(failure(call.statement), call.message) << call.statement;
    records.clear();
    EXPECT_EQ(run("local c = getInstance('P').Touched:Connect(function() end) c:Disconnect() record(c.Connected)"), "");
    EXPECT_EQ(records, std::vector<std::string>{"false"});
    EXPECT_EQ(failure("game.GetService(workspace, 'Players')"),
              "Expected ':' not '.' calling member function (self is not a DataModel)");
    EXPECT_THAT(failure("game.GetService(nil, 'Players')"), HasSubstr("(Instance expected, got nil)"));
}

TEST_F(InstanceApiTest, MethodsAreFoundAlongTheBaseChainFirstClassWins) {
    methods("Model", {{"TestOnlyProbe", extraMethod}});
    EXPECT_EQ(run("record(workspace:TestOnlyProbe(), game:GetService('Workspace') == workspace)"), "");
    EXPECT_EQ(records, std::vector<std::string>{"model true"});
    EXPECT_EQ(failure("getInstance('P'):TestOnlyProbe()"),
              "TestOnlyProbe is not a valid member of Part \"Workspace.P\"");
    methods("Workspace", {{"TestOnlyProbe", workspaceMethod}});
    records.clear();
    EXPECT_EQ(run("record(workspace:TestOnlyProbe())"), "");
    EXPECT_EQ(records, std::vector<std::string>{"workspace"});
    EXPECT_EQ(findMethod(ClassRegistry::find("Part"), "TestOnlyProbe"), nullptr);
}

TEST_F(InstanceApiTest, RemoteMembersExistOnlyInTheirContext) {
    auto remote = std::make_shared<RemoteEvent>();
    remote->setName("Remote");
    remote->setParent(game->findService("Workspace"));
    auto function = std::make_shared<RemoteFunction>();
    function->setName("Function");
    function->setParent(game->findService("Workspace"));
    std::unique_ptr<LuaVM> client = makeHost(ContextKind::Client);

    EXPECT_EQ(run("record(typeof(getInstance('Remote').OnServerEvent))"), "");
    EXPECT_EQ(records, std::vector<std::string>{"ZEPScriptSignal"});
    EXPECT_EQ(failure("return getInstance('Remote').OnServerEvent", client.get()),
              "OnServerEvent can only be used on the server");
    EXPECT_EQ(failure("return getInstance('Remote').OnClientEvent"), "OnClientEvent can only be used on the client");
    EXPECT_EQ(failure("getInstance('Function').OnServerInvoke = nil", client.get()),
              "OnServerInvoke can only be set on the server");
    EXPECT_EQ(failure("getInstance('Function').OnClientInvoke = function() end"),
              "OnClientInvoke can only be set on the client");
    EXPECT_EQ(run("getInstance('Function').OnServerInvoke = function(a) return a * 2 end"), "");
    ASSERT_TRUE(function->serverInvoke);
    std::vector<Value> answer;
    function->serverInvoke({Value(21.0)}, [&answer](bool ok, std::vector<Value> results, std::string) {
        if (ok) answer = std::move(results);
    });
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].get<double>(), 42.0);
    EXPECT_EQ(run("getInstance('Function').OnServerInvoke = nil"), "");
    EXPECT_FALSE(function->serverInvoke);
}

TEST_F(InstanceApiTest, CallbackMembersCanOnlyBeSet) {
    auto bindable = std::make_shared<BindableFunction>();
    bindable->setName("Bindable");
    bindable->setParent(game->findService("Workspace"));
    auto remote = std::make_shared<RemoteFunction>();
    remote->setName("Remote");
    remote->setParent(game->findService("Workspace"));
    EXPECT_EQ(failure("return getInstance('Bindable').OnInvoke"),
              "OnInvoke is a callback member of BindableFunction; you can only set the callback value, get is not "
              "available");
    EXPECT_EQ(failure("return getInstance('Remote').OnInvoke"),
              "OnInvoke is not a valid member of RemoteFunction \"Workspace.Remote\"");
    EXPECT_THAT(failure("getInstance('Bindable').OnInvoke = 5"), HasSubstr("function expected, got number"));
}

TEST_F(InstanceApiTest, AssignmentSetsPropertiesOrRaisesTheEngineText) {
    const struct {
        const char* statement;
        const char* error;
    } cases[] = {
        {"getInstance('P').Destroy = 1", "Destroy is not a valid member of Part \"Workspace.P\""},
        {"getInstance('P').Touched = 1", "Touched is not a valid member of Part \"Workspace.P\""},
        {"getInstance('P').ClassName = 'X'", "Unable to assign property ClassName. Property is read only"},
        {"local s = Instance.new('Script') s.Source = 'x'", "Unable to assign property Source. Property is read only"},
        {"getInstance('P').Transparency = 'high'", nullptr},  // the engine's coercion text
    };
    for (const auto& row : cases) {
        std::string error = failure(row.statement);
        if (row.error != nullptr) {
            EXPECT_EQ(error, row.error) << row.statement;
        } else {
            EXPECT_EQ(error.rfind("did not fail", 0), std::string::npos) << row.statement;
        }
    }
    EXPECT_EQ(run("local p = getInstance('P') p.Name = 'Renamed' p.Transparency = 0.5"), "");
    EXPECT_EQ(part->Name, "Renamed");
    EXPECT_EQ(part->getProperty("Transparency").get<double>(), 0.5);
}

TEST_F(InstanceApiTest, Vector3PropertiesReadBackAsFloats) {
    part->setPosition(Vec3{0.1, 1e10 + 1, -2.5});
    EXPECT_EQ(run("local v = getInstance('P').Position record(v.X == 0.1, v.X == 0.10000000149011612, v.Y, v.Z)"), "");
    EXPECT_EQ(records, std::vector<std::string>{"false true 10000000000 -2.5"});
}

}  // namespace
}  // namespace brivel::test
