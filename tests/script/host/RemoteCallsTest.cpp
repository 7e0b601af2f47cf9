// Remote and bindable calls from scripts: the order of their checks, what reaches the transport,
// answers at once and later, dead callbacks, and hosts or scripts gone while a call waits.

#include <gmock/gmock.h>

#include <functional>
#include <stdexcept>

#include "HostFixture.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Remotes.h"
#include "core/Model.h"
#include "core/ScriptError.h"
#include "net/LoopbackTransport.h"

namespace brivel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Records every call; invocations answer at once when `answerNow` is set, else wait in `waiting`.
class RecordingTransport : public RemoteTransport {
public:
    std::vector<std::string> calls;
    std::vector<std::vector<Value>> arguments;
    std::vector<Callback> waiting;
    std::function<void(const Callback&)> answerNow;
    std::string refusal;  // thrown as ScriptError when set

    void fireServer(RemoteEvent& event, const std::vector<Value>& args) override { take("fireServer", event, args); }
    void invokeServer(RemoteFunction& function, const std::vector<Value>& args, Callback callback) override {
        take("invokeServer", function, args);
        answer(std::move(callback));
    }
    void fireClient(RemoteEvent& event, Player& player, const std::vector<Value>& args) override {
        take("fireClient " + player.Name, event, args);
    }
    void fireAllClients(RemoteEvent& event, const std::vector<Value>& args) override {
        take("fireAllClients", event, args);
    }
    void invokeClient(RemoteFunction& function, Player& player, const std::vector<Value>& args,
                      Callback callback) override {
        take("invokeClient " + player.Name, function, args);
        answer(std::move(callback));
    }

private:
    void take(const std::string& call, Instance& target, const std::vector<Value>& args) {
        if (!refusal.empty()) throw ScriptError(refusal);
        calls.push_back(call + " " + target.Name);
        arguments.push_back(args);
    }
    void answer(Callback callback) {
        if (answerNow) {
            answerNow(callback);
        } else {
            waiting.push_back(std::move(callback));
        }
    }
};

class RemoteCallsTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        client = makeHost(ContextKind::Client);
        add<RemoteEvent>("RE");
        add<RemoteFunction>("RF");
        add<BindableEvent>("BE");
        bindable = add<BindableFunction>("BF");
        player = add<Player>("P");
        add<Model>("M");
    }

    void TearDown() override {
        client.reset();
        HostFixture::TearDown();
    }

    template <class T>
    std::shared_ptr<T> add(const std::string& name) {
        auto made = std::make_shared<T>();
        made->setName(name);
        made->setParent(game->findService("Workspace"));
        return made;
    }

    LuaVM& host(ContextKind kind) { return kind == ContextKind::Server ? *vm : *client; }

    // The error a chunk ends with; "" when it succeeds.
    std::string failure(ContextKind kind, const std::string& source) {
        std::string error;
        return host(kind).runChunk("Chunk", source, error) ? "" : error;
    }

    // Calls a waiting reply; copied first, since answering may queue further calls.
    static void answer(RecordingTransport& transport, size_t index, bool ok, std::vector<Value> results,
                       const std::string& error) {
        RemoteTransport::Callback reply = transport.waiting.at(index);
        reply(ok, std::move(results), error);
    }

    std::unique_ptr<LuaVM> client;
    std::shared_ptr<BindableFunction> bindable;
    std::shared_ptr<Player> player;
};

const char* const kDeepTable = "local deep = {} local c = deep for i = 1, 40 do c[1] = {} c = c[1] end\n";

TEST_F(RemoteCallsTest, ChecksRunInOrder) {
    const struct {
        ContextKind context;
        std::string source;
        std::string message;
    } cases[] = {
        // self before the context
        {ContextKind::Server, "getInstance('RF').InvokeServer(getInstance('RE'))",
         "Expected ':' not '.' calling member function (self is not a RemoteFunction)"},
        {ContextKind::Server, "getInstance('RE').FireServer(getInstance('RF'))",
         "Expected ':' not '.' calling member function (self is not a RemoteEvent)"},
        {ContextKind::Client, "getInstance('BE').Fire(getInstance('BF'))",
         "Expected ':' not '.' calling member function (self is not a BindableEvent)"},
        {ContextKind::Client, "getInstance('BF').Invoke(getInstance('BE'))",
         "Expected ':' not '.' calling member function (self is not a BindableFunction)"},
        // the context before the transport and the player
        {ContextKind::Server, "getInstance('RE'):FireServer(1)", "FireServer can only be called from the client"},
        {ContextKind::Client, "getInstance('RE'):FireAllClients(1)", "FireAllClients can only be called from the server"},
        {ContextKind::Client, "getInstance('RE'):FireClient(5)", "FireClient can only be called from the server"},
        {ContextKind::Server, "getInstance('RF'):InvokeServer(1)", "InvokeServer can only be called from the client"},
        {ContextKind::Client, "getInstance('RF'):InvokeClient(5)", "InvokeClient can only be called from the server"},
        // the player before the transport
        {ContextKind::Server, "getInstance('RE'):FireClient(getInstance('M'))",
         "FireClient: player argument must be a Player object"},
        {ContextKind::Server, "getInstance('RE'):FireClient(5)", "FireClient: player argument must be a Player object"},
        {ContextKind::Server, "getInstance('RF'):InvokeClient(getInstance('M'))",
         "InvokeClient: player argument must be a Player object"},
        {ContextKind::Server, "getInstance('RE'):FireClient(getInstance('P'))", "Remote communication is unavailable"},
        // fires check the transport before the arguments, invokes convert the arguments first
        {ContextKind::Client, std::string(kDeepTable) + "getInstance('RE'):FireServer(deep)",
         "Remote communication is unavailable"},
        {ContextKind::Server, std::string(kDeepTable) + "getInstance('RE'):FireAllClients(deep)",
         "Remote communication is unavailable"},
        {ContextKind::Client, std::string(kDeepTable) + "getInstance('RF'):InvokeServer(deep)",
         "tables cannot be cyclic or nested more than 32 levels"},
        {ContextKind::Server, std::string(kDeepTable) + "getInstance('RF'):InvokeClient(getInstance('P'), deep)",
         "tables cannot be cyclic or nested more than 32 levels"},
        {ContextKind::Client, "getInstance('RF'):InvokeServer(1)", "Remote communication is unavailable"},
        {ContextKind::Server, "getInstance('RF'):InvokeClient(getInstance('P'))", "Remote communication is unavailable"},
        // a bindable needs its callback before its arguments are converted
        {ContextKind::Server, std::string(kDeepTable) + "getInstance('BF'):Invoke(deep)",
         "BindableFunction.OnInvoke is not set"},
        {ContextKind::Server, std::string(kDeepTable) + "getInstance('BE'):Fire(deep)",
         "tables cannot be cyclic or nested more than 32 levels"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.source);
        EXPECT_THAT(failure(test.context, test.source), EndsWith(": " + test.message));
    }
}

TEST_F(RemoteCallsTest, AnArgumentTooLargeToCopyIsRefusedOnceEveryArgumentConverted) {
    EXPECT_EQ(failure(ContextKind::Server, std::string(kDeepTable) +
                                               "local big = {} for i = 1, 1000001 do big[i] = i end\n"
                                               "local e = getInstance('BE')\n"
                                               "record(select(2, pcall(e.Fire, e, 1, big)))\n"
                                               "record(select(2, pcall(e.Fire, e, big, deep)))"),
              "");
    ASSERT_EQ(records.size(), 2u);
    // Called directly by pcall, the method's errors carry no script position.
    EXPECT_EQ(records[0], "Tables too large to copy");
    EXPECT_EQ(records[1], "tables cannot be cyclic or nested more than 32 levels");
}

TEST_F(RemoteCallsTest, FiresPassCopiesOfEveryWrittenArgument) {
    RecordingTransport transport;
    game->remoteTransport = &transport;
    EXPECT_EQ(failure(ContextKind::Client, "local t = {1} getInstance('RE'):FireServer(nil, 5, print, t, nil) t[1] = 2"), "");
    EXPECT_EQ(failure(ContextKind::Server, "getInstance('RE'):FireAllClients() "
                                           "getInstance('RE'):FireClient(getInstance('P'), 'x')"),
              "");
    ASSERT_THAT(transport.calls, ElementsAre("fireServer RE", "fireAllClients RE", "fireClient P RE"));
    const std::vector<Value>& sent = transport.arguments[0];
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_TRUE(sent[0].isNil());
    EXPECT_EQ(sent[1].asNumber(), 5.0);
    EXPECT_TRUE(sent[2].isNil());  // a function does not cross
    ASSERT_EQ(sent[3].type(), ValueType::Table);
    EXPECT_EQ(sent[3].get<std::shared_ptr<ValueTable>>()->entries.at(0).second.asNumber(), 1.0);
    EXPECT_TRUE(sent[4].isNil());
    EXPECT_TRUE(transport.arguments[1].empty());
    EXPECT_THAT(transport.arguments[2], ElementsAre(Value(std::string("x"))));

    transport.refusal = "RemoteEvent Workspace.RE does not exist on the server";
    EXPECT_THAT(failure(ContextKind::Client, "getInstance('RE'):FireServer()"),
                EndsWith("RemoteEvent Workspace.RE does not exist on the server"));
    EXPECT_THAT(failure(ContextKind::Client, "getInstance('RF'):InvokeServer()"),
                EndsWith("RemoteEvent Workspace.RE does not exist on the server"));
    game->remoteTransport = nullptr;
}

TEST_F(RemoteCallsTest, InvokeAnswersAtOnceOrLater) {
    RecordingTransport transport;
    game->remoteTransport = &transport;
    // At once: the values, or the answer's error text exactly.
    transport.answerNow = [](const RemoteTransport::Callback& reply) { reply(true, {Value(7.0), Value()}, ""); };
    startScript(*client, "Now", "local a, b = getInstance('RF'):InvokeServer(1) record('now', a, b)");
    EXPECT_THAT(records, ElementsAre("now 7 nil"));
    transport.answerNow = [](const RemoteTransport::Callback& reply) { reply(false, {}, "refused here"); };
    startScript(*client, "Refused", "record(select(2, pcall(getInstance('RF').InvokeServer, getInstance('RF'))))");
    EXPECT_THAT(records, ElementsAre("now 7 nil", "refused here"));

    // Later: the thread waits until the answer and resumes with it, or with the error raised in place.
    records.clear();
    transport.answerNow = nullptr;
    startScript(*vm, "Later",
                "local rf = getInstance('RF')\n"
                "record('sum', rf:InvokeClient(getInstance('P'), 1, 2))\n"
                "record('caught', pcall(rf.InvokeClient, rf, getInstance('P')))");
    EXPECT_THAT(transport.calls, ElementsAre("invokeServer RF", "invokeServer RF", "invokeClient P RF"));
    ASSERT_EQ(transport.waiting.size(), 1u);
    EXPECT_TRUE(records.empty());
    answer(transport, 0, true, {Value(3.0)}, "");
    EXPECT_THAT(records, ElementsAre("sum 3"));
    ASSERT_EQ(transport.waiting.size(), 2u);
    answer(transport, 1, false, {}, "no answer");
    EXPECT_THAT(records, ElementsAre("sum 3", "caught false no answer"));
    EXPECT_TRUE(vm->threadRefs.empty());
    game->remoteTransport = nullptr;
}

TEST_F(RemoteCallsTest, BindableInvokeAnswersAtOnceUnlessTheCallbackWaits) {
    startScript(*vm, "Callback", "getInstance('BF').OnInvoke = function(a, b) return a + b, 'x' end");
    // Answered without yielding: works even where the caller could not yield.
    startScript(*vm, "Caller",
                "local bf = getInstance('BF')\n"
                "local t = setmetatable({}, {__index = function() return bf:Invoke(1, 2) end})\n"
                "record('immediate', t.x, bf:Invoke(3, 4))");
    EXPECT_THAT(records, ElementsAre("immediate 3 7 x"));

    records.clear();
    startScript(*vm, "Waiting", "getInstance('BF').OnInvoke = function(a) waitFor(1) return a * 10 end");
    startScript(*vm, "Caller2",
                "local bf = getInstance('BF')\n"
                "local t = setmetatable({}, {__index = function() return bf:Invoke(1) end})\n"
                "record(select(2, pcall(function() return t.x end)))\n"
                "record('waited', bf:Invoke(5))");
    EXPECT_THAT(records, ElementsAre(EndsWith("attempt to yield across metamethod/C-call boundary")));
    // Replacing the callback meanwhile does not touch the call already made.
    startScript(*vm, "Replace", "getInstance('BF').OnInvoke = function() return 'new' end");
    vm->step(0.5);
    EXPECT_EQ(records.size(), 1u);
    vm->step(1.0);
    EXPECT_THAT(records, ElementsAre(EndsWith("boundary"), "waited 50"));
}

TEST_F(RemoteCallsTest, ACallbackErrorIsTheInvokersErrorAndIsLogged) {
    startScript(*vm, "Thrower", "getInstance('BF').OnInvoke = function()\n error('boom')\nend");
    startScript(*vm, "Caller", "record(select(2, pcall(getInstance('BF').Invoke, getInstance('BF'))))");
    EXPECT_THAT(records, ElementsAre("Workspace.Thrower:2: boom"));
    ASSERT_EQ(errorLines().size(), 1u);
    EXPECT_THAT(errorLines()[0].message, HasSubstr("Workspace.Thrower:2: boom"));

    // A callback that fails after waiting raises in the waiting caller.
    records.clear();
    startScript(*vm, "LateThrower", "getInstance('BF').OnInvoke = function()\n waitFor(1)\n error('late')\nend");
    startScript(*vm, "Caller2", "record(select(2, pcall(getInstance('BF').Invoke, getInstance('BF'))))");
    EXPECT_TRUE(records.empty());
    vm->step(1.0);
    EXPECT_THAT(records, ElementsAre("Workspace.LateThrower:3: late"));
}

TEST_F(RemoteCallsTest, ACallbackOfAStoppedScriptAnswersThatItIsNoLongerRunning) {
    auto owner = startScript(*vm, "Owner", "getInstance('BF').OnInvoke = function() return 1 end");
    vm->stopScript(owner.get());
    startScript(*vm, "Caller", "record(select(2, pcall(getInstance('BF').Invoke, getInstance('BF'))))");
    EXPECT_THAT(records, ElementsAre("callback is no longer running"));

    // The same once the host that set it is gone.
    startScript(*client, "ClientOwner", "getInstance('BF').OnInvoke = function() return 1 end");
    client.reset();
    startScript(*vm, "Caller2", "record(select(2, pcall(getInstance('BF').Invoke, getInstance('BF'))))");
    EXPECT_THAT(records, ElementsAre("callback is no longer running", "callback is no longer running"));
}

TEST_F(RemoteCallsTest, AnAnswerAfterTheCallerIsGoneIsDropped) {
    RecordingTransport transport;
    game->remoteTransport = &transport;
    auto stopped = startScript(*client, "Stopped", "record('got', getInstance('RF'):InvokeServer())");
    startScript(*client, "Destroyed", "record('got', getInstance('RF'):InvokeServer())");
    ASSERT_EQ(transport.waiting.size(), 2u);

    client->stopScript(stopped.get());
    answer(transport, 0, true, {Value(1.0)}, "");
    client.reset();
    answer(transport, 1, true, {Value(2.0)}, "");
    EXPECT_TRUE(records.empty());
    game->remoteTransport = nullptr;
}

TEST_F(RemoteCallsTest, BindableFireRunsEveryHandlerWithItsOwnCopy) {
    startScript(*vm, "Handlers",
                "local e = getInstance('BE').Event\n"
                "e:Connect(function(t, n) t[1] = 'changed' record('first', n) end)\n"
                "e:Connect(function(t) record('second', t[1]) end)");
    startScript(*vm, "Caller",
                "local t = {'kept'}\n getInstance('BE'):Fire(t, nil)\n record('caller', t[1])");
    EXPECT_THAT(records, ElementsAre("first nil", "second kept", "caller kept"));
}

TEST_F(RemoteCallsTest, YieldingCallsReturnExactlyTheValuesOfTheAnswer) {
    startScript(*vm, "Nothing", "getInstance('BF').OnInvoke = function() end");
    startScript(*vm, "Now", "local bf = getInstance('BF') record('now', select('#', bf:Invoke()))");
    startScript(*vm, "Nils", "getInstance('BF').OnInvoke = function() return nil, nil end");
    startScript(*vm, "NowNils", "local bf = getInstance('BF') record('nils', select('#', bf:Invoke()))");
    startScript(*vm, "Late", "getInstance('BF').OnInvoke = function() waitFor(1) end");
    startScript(*vm, "Later", "local bf = getInstance('BF') record('later', select('#', bf:Invoke()))");
    vm->step(1);
    startScript(*vm, "Waiter", "record('wait', select('#', getInstance('BE').Event:Wait()))");
    startScript(*vm, "Firer", "getInstance('BE'):Fire()");

    RecordingTransport transport;
    game->remoteTransport = &transport;
    transport.answerNow = [](const RemoteTransport::Callback& reply) { reply(true, {}, ""); };
    startScript(*client, "ServerNow", "record('server', select('#', getInstance('RF'):InvokeServer()))");
    transport.answerNow = nullptr;
    startScript(*vm, "ClientLater", "record('client', select('#', getInstance('RF'):InvokeClient(getInstance('P'))))");
    answer(transport, 0, true, {}, "");
    EXPECT_THAT(records, ElementsAre("now 0", "nils 2", "later 0", "wait 0", "server 0", "client 0"));
    game->remoteTransport = nullptr;
}

TEST_F(RemoteCallsTest, AnInvokeNeverTakesTheAnswerOfAnotherThread) {
    // A callback that yields with nothing to resume it never answers, however many threads end later.
    startScript(*vm, "Forever", "getInstance('BF').OnInvoke = function() coroutine.yield() return 'late' end");
    startScript(*vm, "Caller", "task.spawn(function() record('answer', getInstance('BF'):Invoke()) end)");
    EXPECT_EQ(vm->completions.size(), 1u);
    churn(1000);
    EXPECT_TRUE(records.empty());

    // Nor does one parked in a Wait when its script is destroyed; its completion goes with it.
    auto owner = startScript(*vm, "Parked",
                             "getInstance('BF').OnInvoke = function() getInstance('BE').Event:Wait() return 'late' end");
    startScript(*vm, "Caller2", "task.spawn(function() record('answer', getInstance('BF'):Invoke()) end)");
    EXPECT_EQ(vm->completions.size(), 2u);
    owner->destroy();
    EXPECT_EQ(vm->completions.size(), 1u);
    churn(1000);
    EXPECT_TRUE(records.empty());
}

// Both contexts on one data model, joined by the in-process transport.
class LoopbackCallsTest : public RemoteCallsTest {
protected:
    void SetUp() override {
        RemoteCallsTest::SetUp();
        local = std::make_shared<Player>();
        local->setName("Local");
        local->setParent(game->getService("Players"));
        game->players<Players>()->setLocalPlayer(local);
        transport = std::make_unique<LoopbackTransport>(*game);
        game->remoteTransport = transport.get();
    }

    void TearDown() override {
        game->remoteTransport = nullptr;
        RemoteCallsTest::TearDown();
        transport.reset();
    }

    // Frames of flushes and steps, at most `frames`.
    void run(int frames) {
        for (int frame = 1; frame <= frames; ++frame) {
            transport->flush();
            if (client) client->step(frame / 60.0);
            vm->step(frame / 60.0);
        }
    }

    std::shared_ptr<Player> local;
    std::unique_ptr<LoopbackTransport> transport;
};

TEST_F(LoopbackCallsTest, CallsCrossBetweenTheContexts) {
    startScript(*vm, "Server",
                "local rf, re = getInstance('RF'), getInstance('RE')\n"
                "re.OnServerEvent:Connect(function(p, a, b) record('event', p.Name, a, b) end)\n"
                "rf.OnServerInvoke = function(p, a, b) return p.Name, a + b end\n"
                "local LocalPlayer = game:GetService('Players').Local\n"
                "record('client says', rf:InvokeClient(LocalPlayer, 'hi'))\n"
                "record(select(2, pcall(rf.InvokeClient, rf, getInstance('P'))))\n"
                "re:FireAllClients('all')");
    startScript(*client, "Client",
                "local rf, re = getInstance('RF'), getInstance('RE')\n"
                "re.OnClientEvent:Connect(function(a) record('client event', a) end)\n"
                "rf.OnClientInvoke = function(s) return s .. '!' end\n"
                "re:FireServer(nil, 5)\n"
                "record('server says', rf:InvokeServer(1, 2))");
    run(10);
    EXPECT_THAT(records, ElementsAre("event Local nil 5", "client says hi!", "Player is not connected",
                                     "server says Local 3", "client event all"));
}

TEST_F(LoopbackCallsTest, AnInvokeWaitsForAHandlerAndDropsItsAnswerOnceTheHostIsGone) {
    startScript(*client, "Client", "record('answer', getInstance('RF'):InvokeServer(4))");
    run(5);
    EXPECT_TRUE(records.empty());
    startScript(*vm, "Server", "getInstance('RF').OnServerInvoke = function(p, n) record('asked', n) return n end");
    run(3);
    EXPECT_THAT(records, ElementsAre("asked 4", "answer 4"));

    records.clear();
    startScript(*client, "Client2", "record('answer', getInstance('RF'):InvokeServer(5))");
    transport->flush();  // the server answers; the answer waits in the queue
    EXPECT_THAT(records, ElementsAre("asked 5"));
    client.reset();
    run(3);
    EXPECT_THAT(records, ElementsAre("asked 5"));
}

}  // namespace
}  // namespace brivel::test
