// The script host: per-host shared tables, per-script globals, stopping scripts, the execution
// deadline, script records of coroutines, load errors, chunks and kept functions.

#include "HostFixture.h"

namespace brivel::test {
namespace {

using HostTest = HostFixture;

TEST_F(HostTest, SharedTablesAreSharedWithinOneHostOnlyAndGlobalsStayPerScript) {
    std::unique_ptr<LuaVM> client = makeHost(ContextKind::Client);
    startScript(*vm, "Writer", "_G.answer = 42 shared.name = 'server' counter = 1");
    startScript(*vm, "Reader", "record(_G.answer, shared.name, counter)");
    startScript(*client, "ClientReader", "record(_G.answer, shared.name, counter)");
    EXPECT_EQ(records, (std::vector<std::string>{"42 server nil", "nil nil nil"}));
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(HostTest, StartingTwiceOrNothingStartsNothing) {
    auto script = startScript(*vm, "Once", "record('ran')");
    EXPECT_TRUE(vm->isRunning(script.get()));
    EXPECT_TRUE(vm->startScript(script));
    EXPECT_TRUE(vm->startScript(nullptr));
    EXPECT_EQ(records, std::vector<std::string>{"ran"});
    // Stopped, it starts again from its source in a new thread.
    vm->stopScript(script.get());
    EXPECT_FALSE(vm->isRunning(script.get()));
    EXPECT_TRUE(vm->startScript(script));
    EXPECT_EQ(records, (std::vector<std::string>{"ran", "ran"}));
}

TEST_F(HostTest, DestroyingAScriptSilencesItsWaitsAndHandlers) {
    auto script = startScript(*vm, "Doomed",
                              "connect(function(x) record('handler', x) end)\n"
                              "coroutine.wrap(function() waitFor(1) record('coroutine woke') end)()\n"
                              "waitFor(1) record('woke')");
    signal.fire({Value(1.0)});
    EXPECT_EQ(records, std::vector<std::string>{"handler 1"});
    script->destroy();
    EXPECT_FALSE(vm->isRunning(script.get()));
    signal.fire({Value(2.0)});
    vm->step(2);
    EXPECT_EQ(records, std::vector<std::string>{"handler 1"});
    EXPECT_TRUE(vm->waiting.empty());
}

TEST_F(HostTest, SyntaxErrorGivesOneErrorLineAndNoRunningScript) {
    auto script = startScript(*vm, "Broken", "local x = = 1");
    ASSERT_EQ(errorLines().size(), 1u);
    EXPECT_EQ(errorLines()[0].category, "Server");
    EXPECT_EQ(errorLines()[0].message.rfind("Workspace.Broken:1: ", 0), 0u) << errorLines()[0].message;
    EXPECT_EQ(vm->lastError, errorLines()[0].message);
    EXPECT_FALSE(vm->isRunning(script.get()));
    EXPECT_TRUE(vm->threadRefs.empty());
}

TEST_F(HostTest, EndlessLoopsStopAtTheDeadlineWithTheScriptLine) {
    vm->timeout = 0.05;
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"local n = 0\nwhile true do n = n + 1 end", "Workspace.Loop:2: Script timeout: exhausted allowed execution time"},
        // A protected call cannot keep the script running: after the second timeout every check raises.
        {"\nwhile true do pcall(function() while true do end end) end",
         "Workspace.Loop:2: Script timeout: exhausted allowed execution time"},
    };
    for (const auto& c : cases) {
        logLines.clear();
        auto script = startScript(*vm, "Loop", c.source);
        std::vector<LogLine> errors = errorLines();
        ASSERT_EQ(errors.size(), 1u) << c.source;
        EXPECT_EQ(errors[0].message.substr(0, errors[0].message.find('\n')), c.message);
        script->destroy();
    }
    // Protected calls nest as deep as the stack allows: a recursion through them that doubles at every
    // level still ends, and once the deadline is spent no level goes on to its next call.
    records.clear();
    logLines.clear();
    startScript(*vm, "Doubling", "local function f() pcall(f) pcall(f) end\nf() record('ended')");
    EXPECT_TRUE(records.empty());
    std::vector<LogLine> errors = errorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message.substr(0, errors[0].message.find('\n')),
              "Workspace.Doubling:1: Script timeout: exhausted allowed execution time");
    // The next outermost resume starts a fresh deadline.
    records.clear();
    startScript(*vm, "After", "for i = 1, 1000 do end record('fine')");
    EXPECT_EQ(records, std::vector<std::string>{"fine"});
}

TEST_F(HostTest, TheFirstTimeoutLeavesTheHandlerItsTime) {
    vm->timeout = 0.05;
    startScript(*vm, "Handled",
                "local ok, e = pcall(function() while true do end end)\n"
                "record(ok, e)\n"
                "for i = 1, 10000 do end\n"
                "record('handler ran')");
    EXPECT_EQ(records, (std::vector<std::string>{
                           "false Workspace.Handled:1: Script timeout: exhausted allowed execution time",
                           "handler ran"}));
}

// Recursions through protected calls as deep as the stack allows, where every level goes on with
// work of its own once its call returns, run for seconds to minutes. Once the deadline is spent, no
// level runs any more code, whatever sits between the calls (library work, joining texts, raising
// the error again): the script ends with the timeout and never reaches its last line, at the top, in
// a coroutine, in an error handler, and in a thread the host resumes after a wait. Each runs in a host
// of its own: in a shared one, the texts an earlier script made would still be there to be found
// instead of made again, and with that little work left after a first timeout, a protected call
// around the recursion would catch it and the script would rightly go on.
TEST_F(HostTest, ASpentDeadlineEndsRecursionsThroughProtectedCalls) {
    const std::string work =
        "local function f(n) pcall(f, n + 1) local s = string.rep('x', 4e5) local t = s:upper() end\n";
    const std::string grow =
        "local function f(n)\n"
        "  local ok, e = pcall(f, n + 1)\n"
        "  if not ok then error(tostring(e) .. string.rep('y', 64), 0) end\n"
        "end\n";
    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"Work", work + "f(1)\nrecord('end')"},
        {"Grow", grow + "f(1)\nrecord('end')"},
        {"GrowUnderANameLongerThanTheVmWritesOutInItsMessages", grow + "f(1)\nrecord('end')"},
        {"WorkInCoroutine", work + "coroutine.resume(coroutine.create(f), 1)\nrecord('end')"},
        {"GrowInCoroutine", grow + "pcall(coroutine.wrap(f), 1)\nrecord('end')"},
        {"WorkInHandler", work + "xpcall(error, function() f(1) end)\nrecord('end')"},
        {"GrowInHandler", grow + "xpcall(error, function() f(1) end)\nrecord('end')"},
        {"WorkAfterWait", work + "task.wait()\nf(1)\nrecord('end')"},
        {"GrowAfterWait", grow + "task.wait()\nf(1)\nrecord('end')"},
        // Nothing runs after the protected call that caught it, yet the script ends with the timeout.
        {"WorkReturnedFromAProtectedCall", work + "return pcall(f, 1)"},
        {"GrowReturnedFromAProtectedCall", grow + "task.wait()\nreturn pcall(f, 1)"},
    };
    const std::string timeout = "Script timeout: exhausted allowed execution time";
    for (const auto& c : cases) {
        records.clear();
        logLines.clear();
        std::unique_ptr<LuaVM> host = makeHost(ContextKind::Server);
        host->timeout = 0.1;
        auto script = startScript(*host, c.name, c.source);
        for (int frame = 0; frame < 3; ++frame) host->step(host->now + 1.0 / 60);
        EXPECT_TRUE(records.empty()) << c.name;
        EXPECT_TRUE(host->waiting.empty()) << c.name;  // nothing of it waits to run again
        std::vector<LogLine> errors = errorLines();
        EXPECT_EQ(errors.size(), 1u) << c.name;
        // "Workspace.<name>:<line>: " and the timeout (a level may have added text to the first one).
        std::string message = errors.empty() ? "" : errors[0].message.substr(0, 200);
        std::string prefix = "Workspace." + std::string(c.name) + ":";
        size_t text = message.find(": ", prefix.size());
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_TRUE(text != std::string::npos && message.compare(text + 2, timeout.size(), timeout) == 0) << message;
        script->destroy();
    }
}

// A handler that recurses into protected calls and fails is not run again and again: the call ends
// at once with "error in error handling" and the script goes on.
TEST_F(HostTest, AFailingErrorHandlerRunsOnce) {
    startScript(*vm, "Handler",
                "local n = 0\n"
                "local function nest(depth) if depth == 0 then error('deep') end assert(pcall(nest, depth - 1)) end\n"
                "local ok, msg = xpcall(nest, function(m) n += 1 nest(100) end, 100)\n"
                "record(ok, msg, n)");
    EXPECT_EQ(records, std::vector<std::string>{"false error in error handling 1"});
    EXPECT_TRUE(errorLines().empty());
}

// A recursion through protected calls runs to the end of the stack with a short message (failed
// assertions keep 511 bytes of it), so neither it nor a handler that recurses the same way holds the
// host.
TEST_F(HostTest, RecursionThroughProtectedCallsEndsWithTheStack) {
    startScript(*vm, "Recursion",
                "local function loop() assert(pcall(loop)) end\n"
                "local ok, msg = xpcall(loop, loop)\n"
                "local inner, e = pcall(loop)\n"
                "record(ok, msg, inner, #e < 600, string.find(e, 'C stack overflow', 1, true) ~= nil)");
    EXPECT_EQ(records, std::vector<std::string>{"false error in error handling false true false"});
    EXPECT_TRUE(errorLines().empty());
}

// A thread waiting inside protected calls takes nothing from the depth the host's other threads
// reach, and nests as deep when the host resumes it.
TEST_F(HostTest, AWaitingThreadNestsProtectedCallsAsDeepWhenResumed) {
    const char* depth = "local function depth(n) local ok, e = pcall(depth, n + 1) if not ok then return n end return e end\n";
    startScript(*vm, "Waiting",
                std::string(depth) +
                    "local function down(n) if n == 0 then waitFor(1) return depth(1) end local ok, r = pcall(down, n - 1) return r end\n"
                    "record('waiting', down(150) > 5000)");
    startScript(*vm, "Other", std::string(depth) + "record('other', depth(1) > 5000)");
    // A coroutine suspended inside protected calls through resumes by the script, then waits for the host.
    startScript(*vm, "Coroutine",
                std::string(depth) +
                    "local function down(n) if n == 0 then coroutine.yield() waitFor(1) return depth(1) end local ok, r = pcall(down, n - 1) return r end\n"
                    "local co = coroutine.create(function() record('coroutine', down(150) > 5000) end)\n"
                    "coroutine.resume(co) coroutine.resume(co)");
    vm->step(1);
    EXPECT_EQ(records, (std::vector<std::string>{"other true", "waiting true", "coroutine true"}));
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(HostTest, CoroutinesCarryTheScriptRecordAndStopWithIt) {
    auto script = startScript(*vm, "Owner",
                              "record(scriptName())\n"
                              "local co = coroutine.create(function() record(scriptName()) waitFor(1) record('co woke') end)\n"
                              "coroutine.resume(co)");
    std::string error;
    ASSERT_TRUE(vm->runChunk("Chunk", "record(scriptName(), script)", error)) << error;
    EXPECT_EQ(records, (std::vector<std::string>{"Workspace.Owner", "Workspace.Owner", "Chunk nil"}));
    vm->stopScript(script.get());
    vm->step(5);
    EXPECT_EQ(records.size(), 3u);
}

TEST_F(HostTest, RunChunkReportsLoadAndRunErrorsAndReturnsAtAYield) {
    std::string error;
    EXPECT_FALSE(vm->runChunk("Diag", "x = = 2", error));
    EXPECT_EQ(error.rfind("Diag:1: ", 0), 0u) << error;
    EXPECT_FALSE(vm->runChunk("Diag", "error('bad')", error));
    EXPECT_EQ(error, "Diag:1: bad");
    EXPECT_TRUE(vm->runChunk("Diag", "waitFor(1) record('later')", error)) << error;
    EXPECT_TRUE(records.empty());
    vm->step(1);
    EXPECT_EQ(records, std::vector<std::string>{"later"});
}

TEST_F(HostTest, KeptFunctionsAndDestroyingHandlersOutliveTheHostSafely) {
    std::shared_ptr<LuaVM::FnRef> kept;
    std::shared_ptr<Script> script;
    std::vector<Connection> subscriptions;
    {
        std::unique_ptr<LuaVM> host = makeHost(ContextKind::Client);
        script = startScript(*host, "Kept", "connect(function() end)");
        lua_getglobal(host->state, "print");
        kept = host->refFunction(host->state, -1);
        lua_pop(host->state, 1);
        ASSERT_EQ(host->running.count(script.get()), 1u);
        subscriptions = host->running.at(script.get())->connections;
        for (const Connection& connection : subscriptions) EXPECT_TRUE(connection.connected());
    }
    EXPECT_FALSE(*kept->alive);
    kept.reset();
    // The host ended every subscription it made: the Destroying watch and the script's handler.
    ASSERT_EQ(subscriptions.size(), 2u);
    for (const Connection& connection : subscriptions) EXPECT_FALSE(connection.connected());
    script->destroy();
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(HostTest, PrintAndWarnWriteTheirArgumentsToTheLogOfTheContext) {
    std::unique_ptr<LuaVM> client = makeHost(ContextKind::Client);
    EXPECT_EQ(run("print() print(nil, 1) warn('a warning', true) print(workspace, 'x')"), "");
    EXPECT_EQ(run("print('client')", client.get()), "");
    std::vector<std::string> lines;
    for (const LogLine& line : logLines) {
        lines.push_back(std::to_string(static_cast<int>(line.level)) + " " + line.category + " [" + line.message + "]");
    }
    auto expected = [](LogLevel level, const char* rest) { return std::to_string(static_cast<int>(level)) + rest; };
    EXPECT_EQ(lines, (std::vector<std::string>{expected(LogLevel::Output, " Server []"),
                                               expected(LogLevel::Output, " Server [nil 1]"),
                                               expected(LogLevel::Warn, " Server [a warning true]"),
                                               expected(LogLevel::Output, " Server [Workspace x]"),
                                               expected(LogLevel::Output, " Client [client]")}));
}

TEST_F(HostTest, RunningEntriesOfFreedScriptsAreDropped) {
    for (int i = 0; i < 200; ++i) {
        auto script = std::make_shared<Script>();
        script->Source = "local x = 1";
        vm->startScript(script);
        script.reset();
        lua_gc(vm->state, LUA_GCCOLLECT, 0);  // the script's finished thread let go of it
    }
    // Every script above ran to its end and was freed without being destroyed.
    EXPECT_LT(vm->running.size(), 200u);
}

}  // namespace
}  // namespace brivel::test
