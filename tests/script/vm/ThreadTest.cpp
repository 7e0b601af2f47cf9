// Script threads: yields across pcall, resume with an error, thread data, status and reset.

#include <gtest/gtest.h>

#include "VmTestSupport.h"

namespace brivel::vm::test {
namespace {

// A host function that parks its thread until the host resumes it.
int hostWait(lua_State* L) { return yieldThread(L, 0); }

int hostData(lua_State* L) {
    std::shared_ptr<int> data = threadDataAs<int>(L);
    if (data) {
        lua_pushnumber(L, *data);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// Runs a function in a new thread at once, as a host's spawn does (a resume nested in a resume).
int hostSpawn(lua_State* L) {
    lua_State* thread = newThread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, thread, 1);
    int status = resumeThread(thread, 0);
    lua_pushnumber(L, status);
    return 1;
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua_State* L = runner.vm.main();
        pushSharedGlobals(L);
        pushYieldingFunction(L, hostWait);
        lua_setfield(L, -2, "hostWait");
        lua_pushcfunction(L, hostData);
        lua_setfield(L, -2, "hostData");
        lua_pushcfunction(L, hostSpawn);
        lua_setfield(L, -2, "hostSpawn");
        lua_pop(L, 1);
    }

    ScriptRunner runner;
};

TEST_F(ThreadTest, HostYieldAcrossPcallResumesWithValues) {
    RunResult first = runner.run("local ok, v = pcall(function() return hostWait() end)\nprint(ok, v)");
    ASSERT_EQ(first.status, LUA_YIELD) << first.error;
    EXPECT_EQ(threadStatus(runner.vm.main(), runner.thread), ThreadStatus::Suspended);
    lua_pushliteral(runner.thread, "value");
    RunResult second = runner.finish(resumeThread(runner.thread, 1));
    ASSERT_EQ(second.status, 0) << second.error;
    EXPECT_EQ(second.output, "true\tvalue\n");
    EXPECT_EQ(threadStatus(runner.vm.main(), runner.thread), ThreadStatus::Finished);
}

TEST_F(ThreadTest, ResumeWithErrorIsCaughtByTheScriptsPcall) {
    RunResult first = runner.run("local ok, e = pcall(hostWait)\nprint(ok, e)\nlocal ok2, e2 = pcall(coroutine.yield)\nprint(ok2, e2)");
    ASSERT_EQ(first.status, LUA_YIELD);
    lua_pushliteral(runner.thread, "request failed");
    RunResult second = runner.finish(resumeThreadWithError(runner.thread));
    ASSERT_EQ(second.status, LUA_YIELD) << second.error;
    EXPECT_EQ(second.output, "false\trequest failed\n");
    lua_newtable(runner.thread);  // error values need not be strings
    lua_pushliteral(runner.thread, "tagged");
    lua_setfield(runner.thread, -2, "kind");
    RunResult third = runner.finish(resumeThreadWithError(runner.thread));
    ASSERT_EQ(third.status, 0) << third.error;
    EXPECT_EQ(third.output.rfind("false\ttable: ", 0), 0u) << third.output;
}

TEST_F(ThreadTest, UncaughtResumeErrorEndsTheThread) {
    ASSERT_EQ(runner.run("hostWait()\nprint('not reached')").status, LUA_YIELD);
    lua_pushliteral(runner.thread, "boom");
    RunResult result = runner.finish(resumeThreadWithError(runner.thread));
    EXPECT_EQ(result.status, LUA_ERRRUN);
    EXPECT_EQ(result.error, "boom");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(threadStatus(runner.vm.main(), runner.thread), ThreadStatus::Errored);
    // A thread that has not yielded is not run.
    lua_pushliteral(runner.thread, "again");
    EXPECT_EQ(resumeThreadWithError(runner.thread), LUA_ERRRUN);
}

TEST_F(ThreadTest, YieldAcrossMetamethodOrCBoundaryIsRefused) {
    // The error names the line of the yielding call.
    const std::pair<const char*, const char*> cases[] = {
        {"local t = setmetatable({}, {__index = function() return hostWait() end})\nlocal x = t.y", "test:1:"},
        {"local t = setmetatable({}, {__index = function()\nlocal v = hostWait() return v end})\nlocal x = t.y", "test:2:"},
        {"local t = setmetatable({}, {__add = function()\ncoroutine.yield() return 1 end})\nlocal x = t + t", "test:2:"},
        {"table.sort({3, 2, 1}, function(a, b)\nhostWait() return a < b end)", "test:2:"},
        {"local s = ('abc'):gsub('.', function(c)\ncoroutine.yield() return c end)", "test:2:"},
    };
    for (const auto& [source, line] : cases) {
        RunResult result = runner.run(source);
        EXPECT_EQ(result.status, LUA_ERRRUN) << source;
        EXPECT_EQ(result.error, std::string(line) + " attempt to yield across metamethod/C-call boundary") << source;
    }
}

TEST_F(ThreadTest, MainThreadCannotYield) {
    lua_State* L = runner.vm.main();
    EXPECT_FALSE(isYieldable(L));
    lua_pushcfunction(L, hostWait);
    EXPECT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "attempt to yield across metamethod/C-call boundary");
    lua_pop(L, 1);
}

TEST_F(ThreadTest, CoroutinesInheritThreadData) {
    lua_State* L = runner.vm.main();
    lua_State* thread = newThread(L);
    setThreadData(thread, std::make_shared<int>(42));
    std::string error;
    ASSERT_TRUE(loadChunk(thread, "test",
                          "print(hostData())\n"
                          "local co = coroutine.create(function() return hostData() end)\n"
                          "print(coroutine.resume(co))\n"
                          "print(coroutine.wrap(function() return coroutine.wrap(hostData)() end)())\n",
                          error));
    pushScriptEnvironment(L);
    setScriptEnvironment(L, thread, 1);
    ASSERT_EQ(resumeThread(thread, 0), 0) << lua_tostring(thread, -1);
    EXPECT_EQ(runner.output, "42\ntrue\t42\n42\n");

    lua_State* other = newThread(L);
    EXPECT_EQ(threadData(other), nullptr);  // the main thread carries none
    lua_pop(L, 2);
}

TEST_F(ThreadTest, NestedResumeFromAHostFunction) {
    lua_State* L = runner.vm.main();
    lua_State* thread = runner.thread = newThread(L);
    setThreadData(thread, std::make_shared<int>(3));
    std::string error;
    ASSERT_TRUE(loadChunk(thread, "test",
                          "print(hostSpawn(function() print('inner', hostData()) coroutine.yield() print('never') end))\n"
                          "print(hostSpawn(function() error('fails alone') end))\n"
                          "print('outer')",
                          error));
    pushScriptEnvironment(L);
    setScriptEnvironment(L, thread, 1);
    RunResult result = runner.finish(resumeThread(thread, 0));
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "inner\t3\n1\n2\nouter\n");
}

// Resumes nest on the C stack: past Luau's limit of 200 they fail with an error the script catches,
// instead of overflowing the process's stack.
TEST_F(ThreadTest, NestedResumesAreLimited) {
    RunResult result = runner.run(
        "local function g() return coroutine.wrap(g)() end\n"
        "local ok, e = pcall(g)\n"
        "print(ok, string.sub(e, -16), select(2, string.gsub(e, 'test:1:', '')))\n"
        "local depth = 0\n"
        "local function h() depth += 1 local ok, e = coroutine.resume(coroutine.create(h)) if not ok then error(e, 0) end end\n"
        "print(pcall(h))\n"
        "print(depth, coroutine.resume(coroutine.create(function() return 'fresh' end)))\n"
        "local inner = 0\n"
        "local function viaHost() inner += 1 return hostSpawn(viaHost) end\n"
        "hostSpawn(viaHost)\n"
        "print(inner)\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "false\tC stack overflow\t200\nfalse\tC stack overflow\n200\ttrue\tfresh\n199\n");
}

TEST_F(ThreadTest, ThreadDataLivesAsLongAsAThreadCarriesIt) {
    lua_State* L = runner.vm.main();
    auto data = std::make_shared<int>(7);
    std::weak_ptr<int> watch = data;
    lua_State* thread = newThread(L);
    setThreadData(thread, std::move(data));
    lua_State* child = newThread(thread);  // a coroutine the script made
    lua_xmove(thread, L, 1);
    lua_remove(L, -2);  // only the child stays referenced
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*threadDataAs<int>(child), 7);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(watch.expired());
}

TEST_F(ThreadTest, StatusResetAndClose) {
    lua_State* L = runner.vm.main();
    lua_State* thread = newThread(L);
    EXPECT_EQ(threadStatus(L, thread), ThreadStatus::Finished);  // nothing to run
    std::string error;
    ASSERT_TRUE(loadChunk(thread, "test", "coroutine.yield() error('late')", error));
    EXPECT_EQ(threadStatus(L, thread), ThreadStatus::Suspended);
    EXPECT_EQ(resumeThread(thread, 0), LUA_YIELD);
    EXPECT_STREQ(threadStatusName(threadStatus(L, thread)), "suspended");
    resetThread(L, thread);
    EXPECT_EQ(threadStatus(L, thread), ThreadStatus::Finished);
    EXPECT_EQ(lua_gettop(thread), 0);
    EXPECT_NE(resumeThread(thread, 0), 0);  // nothing left to resume

    lua_State* failing = newThread(L);
    ASSERT_TRUE(loadChunk(failing, "test", "error('x')", error));
    EXPECT_EQ(resumeThread(failing, 0), LUA_ERRRUN);
    EXPECT_EQ(threadStatus(L, failing), ThreadStatus::Errored);
    EXPECT_STREQ(threadStatusName(ThreadStatus::Errored), "dead");
    lua_pop(L, 2);
}

TEST_F(ThreadTest, StackTraceOfAFailedThread) {
    RunResult result = runner.run(
        "local function inner() error('x') end\n"
        "local function outer() inner() end\n"
        "outer()\n");
    ASSERT_EQ(result.status, LUA_ERRRUN);
    EXPECT_EQ(result.error, "test:1: x");
    EXPECT_EQ(stackTrace(runner.thread, 0), "test:1 function inner\ntest:2 function outer\ntest:3\n");
}

}  // namespace
}  // namespace brivel::vm::test
