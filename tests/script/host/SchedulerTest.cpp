// The scheduler: wake order and values, deferred passes, cancelling, parking, asynchronous calls
// and the error report.

#include "HostFixture.h"

namespace brivel::test {
namespace {

using SchedulerTest = HostFixture;

TEST_F(SchedulerTest, EqualWakeTimesKeepTheirOrderAndEarlierTimesGoFirst) {
    vm->step(1);
    startScript(*vm, "A", "waitFor(2) record('A')");
    startScript(*vm, "B", "waitFor(1) record('B')");
    startScript(*vm, "C", "waitFor(2) record('C')");
    startScript(*vm, "D", "waitFor(2) record('D')");
    vm->step(2.5);
    EXPECT_EQ(records, std::vector<std::string>{"B"});
    vm->step(3);
    EXPECT_EQ(records, (std::vector<std::string>{"B", "A", "C", "D"}));
}

TEST_F(SchedulerTest, TimedWaitsDeliverElapsedAndNowByMode) {
    vm->step(5.0);
    startScript(*vm, "Global", "local elapsed, now = waitFor(0.25) record(elapsed, now)");
    startScript(*vm, "Task", "record(select('#', taskWait(0.25)), taskWait(0))");
    vm->step(5.5);
    EXPECT_EQ(records, std::vector<std::string>{"0.5 5.5"});
    // A wait of 0 from a woken thread does not run again in the same step.
    vm->step(6);
    EXPECT_EQ(records, (std::vector<std::string>{"0.5 5.5", "1 0.5"}));
}

TEST_F(SchedulerTest, TheSeventeenthDeferralRunsOnTheNextStep) {
    startScript(*vm, "Chain",
                "local function link(n) record(n) if n < 20 then defer(link, n + 1) end end\n"
                "defer(link, 1)");
    vm->step(1);
    ASSERT_EQ(records.size(), 16u);
    EXPECT_EQ(records.back(), "16");
    vm->step(2);
    ASSERT_EQ(records.size(), 20u);
    EXPECT_EQ(records[16], "17");
}

TEST_F(SchedulerTest, CancelledThreadsNeverRunAndAResumeIsRefused) {
    auto record = std::make_shared<ScriptState>();
    lua_State* thread = vm->newThread(record);
    std::string error;
    ASSERT_TRUE(LuaVM::loadChunk(thread, "Cancel", "waitFor(1) record('woke')", error)) << error;
    ASSERT_EQ(vm->resume(thread, 0), 1);
    vm->cancelThread(thread);
    EXPECT_TRUE(vm->waiting.empty());
    vm->step(2);
    EXPECT_EQ(vm->resume(thread, 0), 2);
    EXPECT_TRUE(records.empty());
}

TEST_F(SchedulerTest, ARefusedResumeDropsItsCompletion) {
    auto record = std::make_shared<ScriptState>();
    lua_State* thread = vm->newThread(record);
    std::string error;
    ASSERT_TRUE(LuaVM::loadChunk(thread, "Refused", "waitFor(1)", error)) << error;
    ASSERT_EQ(vm->resume(thread, 0), 1);
    int calls = 0;
    vm->setCompletion(thread, [&calls](lua_State*, int) { ++calls; });
    record->kill();
    EXPECT_EQ(vm->resume(thread, 0), 2);
    EXPECT_TRUE(vm->completions.empty());
    vm->step(2);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(SchedulerTest, ParkedThreadsTakeResultsAndFailuresOnce) {
    startScript(*vm, "Parked",
                "record(park())\n"
                "record(pcall(park))\n"
                "park()\n");
    ASSERT_NE(parked, nullptr);
    vm->resumeWith(parked, true, {Value(1.0), Value("two")}, "");
    vm->resumeWith(parked, true, {Value(9.0)}, "");  // parked again: this one is taken
    EXPECT_EQ(records, (std::vector<std::string>{"1 two", "true 9"}));
    lua_State* last = parked;
    vm->resumeWith(last, false, {}, "it failed");
    vm->resumeWith(last, true, {Value(3.0)}, "");  // no longer parked: dropped
    ASSERT_EQ(errorLines().size(), 1u);
    EXPECT_EQ(errorLines()[0].message.substr(0, errorLines()[0].message.find('\n')), "it failed");
    EXPECT_TRUE(vm->threadRefs.empty());
}

TEST_F(SchedulerTest, AFailureDeliveredToAParkedThreadCanBeCaught) {
    startScript(*vm, "Caught", "local ok, e = pcall(park) record(ok, e)");
    vm->resumeWith(parked, false, {}, "remote failed");
    EXPECT_EQ(records, std::vector<std::string>{"false remote failed"});
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(SchedulerTest, CallAsyncCompletesWithResultsErrorsOrLater) {
    std::string error;
    ASSERT_TRUE(vm->runChunk("Fns",
                             "shared.two = function(a) return a, a * 2 end\n"
                             "shared.fail = function() error('boom', 0) end\n"
                             "shared.slow = function() waitFor(1) return 'done' end\n"
                             "shared.deep = function() local t = {} t.t = t return t end",
                             error))
        << error;
    auto refOf = [this](const char* name) {
        lua_getglobal(vm->state, "shared");
        lua_getfield(vm->state, -1, name);
        std::shared_ptr<LuaVM::FnRef> ref = vm->refFunction(vm->state, -1);
        lua_pop(vm->state, 2);
        return ref;
    };
    struct Outcome {
        int calls = 0;
        bool ok = false;
        std::vector<Value> results;
        std::string error;
    };
    auto call = [this](const std::shared_ptr<LuaVM::FnRef>& fn, std::vector<Value> args, Outcome& outcome) {
        vm->callAsync(fn->ref, nullptr, args, [&outcome](bool ok, std::vector<Value> results, std::string text) {
            ++outcome.calls;
            outcome.ok = ok;
            outcome.results = std::move(results);
            outcome.error = std::move(text);
        });
    };
    auto two = refOf("two"), fail = refOf("fail"), slow = refOf("slow"), deep = refOf("deep");
    Outcome a, b, c, d;
    call(two, {Value(3.0)}, a);
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.results, (std::vector<Value>{Value(3.0), Value(6.0)}));

    call(fail, {}, b);
    EXPECT_EQ(b.calls, 1);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.error, "boom");
    EXPECT_EQ(errorLines().size(), 1u);

    call(slow, {}, c);
    EXPECT_EQ(c.calls, 0);
    vm->step(1);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.results, std::vector<Value>{Value("done")});

    // A result the bridge refuses reaches the completion as a failure, not as a loose error.
    call(deep, {}, d);
    EXPECT_EQ(d.calls, 1);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "tables cannot be cyclic or nested more than 32 levels");
}

TEST_F(SchedulerTest, RunTimeErrorsAreReportedWithTraceAndScript) {
    startScript(*vm, "Faulty",
                "local function inner() error('went wrong') end\n"
                "inner()");
    std::vector<LogLine> errors = errorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].category, "Server");
    const std::string& text = errors[0].message;
    EXPECT_EQ(text.rfind("Workspace.Faulty:1: went wrong\nStack Begin\n", 0), 0u) << text;
    EXPECT_NE(text.find("Workspace.Faulty:1 function inner\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Stack End\nScript: Workspace.Faulty"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 24), "Script: Workspace.Faulty");

    // An error the VM itself raises keeps the line of the frame it was raised in.
    logLines.clear();
    startScript(*vm, "Trace",
                "local function f(t)\n"
                "  return t.field.other\n"
                "end\n"
                "f({})");
    ASSERT_EQ(errorLines().size(), 1u);
    const std::string trace = errorLines()[0].message;
    EXPECT_EQ(trace.rfind("Workspace.Trace:2: attempt to index field 'field'", 0), 0u) << trace;
    EXPECT_NE(trace.find("\nStack Begin\nWorkspace.Trace:2 function f\nWorkspace.Trace:4\nStack End\n"), std::string::npos)
        << trace;

    std::unique_ptr<LuaVM> client = makeHost(ContextKind::Client);
    logLines.clear();
    startScript(*client, "ClientFaulty", "error({})");
    ASSERT_EQ(errorLines().size(), 1u);
    EXPECT_EQ(errorLines()[0].category, "Client");
    EXPECT_EQ(errorLines()[0].message.rfind("error object is not a string", 0), 0u);
}

// A long uncaught error message is reported cut, whole characters only, with the trace after it; the
// error value itself, as pcall gets it, stays whole.
TEST_F(SchedulerTest, LongErrorMessagesAreReportedCut) {
    const size_t bound = LuaVM::kReportedErrorBytes;
    std::string wide;
    for (size_t i = 0; i < (bound - 19) / 2; ++i) wide += "\xC3\xA9";
    const struct {
        const char* name;
        const char* source;
        std::string kept;  // the start of the message the report keeps
        std::vector<std::string> records;
    } cases[] = {
        {"Long", "local s = string.rep('x', 1e7) record(#select(2, pcall(error, s))) error(s)",
         "Workspace.Long:1: " + std::string(bound - 18, 'x'), {"10000000"}},
        {"Spawned", "task.spawn(error, string.rep('y', 1e7)) record('went on')", std::string(bound, 'y'), {"went on"}},
        // The cut would split a two-byte character: the report ends before it.
        {"Wider", "error(string.rep('\xC3\xA9', 1e6))", "Workspace.Wider:1: " + wide, {}},
    };
    for (const auto& at : cases) {
        SCOPED_TRACE(at.name);
        logLines.clear();
        records.clear();
        startScript(*vm, at.name, at.source);
        std::vector<LogLine> errors = errorLines();
        ASSERT_EQ(errors.size(), 1u);
        const std::string& text = errors[0].message;
        EXPECT_EQ(text.rfind(at.kept + " [...]\n", 0), 0u) << text.substr(0, 64);
        EXPECT_LE(text.size(), bound + 256) << text.substr(0, 64);
        EXPECT_NE(text.find(std::string("Script: Workspace.") + at.name), std::string::npos);
        EXPECT_EQ(vm->lastError, text.substr(0, at.kept.size() + 6));
        EXPECT_EQ(records, at.records);
    }
    EXPECT_EQ(cases[2].kept.size(), bound - 1);
}

TEST_F(SchedulerTest, TimersRunAtTheirTimeInOrder) {
    std::vector<int> fired;
    vm->addTimer(2, [&fired] { fired.push_back(2); });
    vm->addTimer(1, [&fired, this] {
        fired.push_back(1);
        vm->addTimer(0, [&fired] { fired.push_back(0); });  // considered at the next step
    });
    vm->step(1.5);
    EXPECT_EQ(fired, std::vector<int>{1});
    vm->step(2);
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 0}));
}

}  // namespace
}  // namespace brivel::test
