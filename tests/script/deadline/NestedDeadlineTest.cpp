// States run inside another's resume on one thread, as the server's and the client's are in a
// single-player game or a play test: a host call of one state runs the other's code, which arms its
// own deadline there. Each stops at its own deadline, whichever state was made first.

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Checkers.h"
#include "support/ThreadCpuClock.h"
#include "script/vm/VmTestSupport.h"

namespace brivel::vm::test {
namespace {

constexpr const char* kTimeout = "Script timeout: exhausted allowed execution time";
constexpr double kDeadline = 0.5;

// States nested on the calling thread: the state at depth d runs the one at depth d + 1 from a host
// call; the innermost loops with no end.
class Nest {
public:
    // `madeOrder` lists the depths in the order the states are made; each arms `deadline` seconds.
    explicit Nest(const std::vector<int>& madeOrder, double deadline = kDeadline)
        : runners_(madeOrder.size()), deadlines_(madeOrder.size(), deadline), outputs_(madeOrder.size()) {
        for (int depth : madeOrder) {
            runners_[depth] = std::make_unique<ScriptRunner>();
            lua_State* L = runners_[depth]->vm.main();
            pushSharedGlobals(L);
            lua_pushlightuserdata(L, this);
            lua_pushinteger(L, depth);
            lua_pushcclosure(L, armDeadline, 2);
            lua_setfield(L, -2, "armDeadline");
            lua_pushlightuserdata(L, this);
            lua_pushinteger(L, depth);
            lua_pushcclosure(L, runInner, 2);
            lua_setfield(L, -2, "runInner");
            lua_pop(L, 1);
        }
    }

    void setDeadline(size_t depth, double seconds) { deadlines_[depth] = seconds; }
    // What the innermost state runs once its deadline is armed (a loop with no end unless set).
    void setInnermostLoop(std::string loop) { innermostLoop_ = std::move(loop); }

    // Runs the outermost state; its error, or "". Each state's deadline is disarmed once its run
    // ends, as the host does.
    std::string run() {
        errors_.assign(runners_.size(), "");
        RunResult result = runners_[0]->run(scriptAt(0));
        errors_[0] = result.error;
        outputs_[0] = result.output;
        runners_[0]->vm.disarmDeadline();
        return errors_[0];
    }

    // The error of the state at `depth` in the last run, and what it printed.
    const std::string& error(size_t depth) const { return errors_[depth]; }
    const std::string& output(size_t depth) const { return outputs_[depth]; }
    // The CPU seconds the innermost state ran past its deadline in the last run.
    double innermostPastDeadline() const { return innermostPast_; }

private:
    std::string scriptAt(size_t depth) const {
        if (depth + 1 == runners_.size()) return "armDeadline()\n" + innermostLoop_ + "\n";
        return "armDeadline()\nlocal inner = runInner()\nprint(inner)\n";
    }

    static Nest& nestOf(lua_State* L) { return *static_cast<Nest*>(lua_touserdata(L, lua_upvalueindex(1))); }
    static size_t depthOf(lua_State* L) { return static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(2))); }

    static int armDeadline(lua_State* L) {
        Nest& nest = nestOf(L);
        double deadline = nest.deadlines_[depthOf(L)];
        if (depthOf(L) + 1 == nest.runners_.size()) nest.innermostClock_ = std::make_unique<brivel::test::CpuPastDeadline>(deadline);
        VmState::from(L)->armDeadline(deadline);
        return 0;
    }

    static int runInner(lua_State* L) {
        Nest& nest = nestOf(L);
        size_t inner = depthOf(L) + 1;
        RunResult result = nest.runners_[inner]->run(nest.scriptAt(inner));
        nest.errors_[inner] = result.error;
        nest.outputs_[inner] = result.output;
        if (inner + 1 == nest.runners_.size()) nest.innermostPast_ = nest.innermostClock_->stop();
        nest.runners_[inner]->vm.disarmDeadline();
        lua_pushstring(L, nest.errors_[inner].c_str());
        return 1;
    }

    std::vector<std::unique_ptr<ScriptRunner>> runners_;
    std::vector<double> deadlines_;
    std::string innermostLoop_ = "while true do end";
    std::vector<std::string> errors_;
    std::vector<std::string> outputs_;
    std::unique_ptr<brivel::test::CpuPastDeadline> innermostClock_;
    double innermostPast_ = 0;
};

struct NestRow {
    const char* name;
    std::vector<int> madeOrder;  // the depths of the states, 0 the outermost, in the order made
};

void PrintTo(const NestRow& row, std::ostream* out) { *out << row.name; }

class NestedDeadlineTest : public ::testing::TestWithParam<NestRow> {};

// Deadlines of 0.5 s: the innermost state, looping with no end, stops at its deadline in each of
// several runs; then each state around it, its own deadline past too, times out at the line after
// its host call. (The watch kept one state to interrupt per thread, and the last stored won: the
// looping state was stopped only when a signal fell between two stores, seconds late.)
// The time past the deadline is read on the thread's own CPU clock (ThreadCpuClock.h): 0.1 s of it
// is 0.1 s of the wall clock on an idle machine, and on a busy one it still counts only what the
// loop ran, not the time other processes held the cores.
TEST_P(NestedDeadlineTest, EachStateStopsAtItsOwnDeadline) {
    const NestRow& row = GetParam();
    Nest nest(row.madeOrder);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        nest.run();
        size_t innermost = row.madeOrder.size() - 1;
        EXPECT_EQ(nest.error(innermost), std::string("test:2: ") + kTimeout);
        for (size_t depth = 0; depth < innermost; ++depth) EXPECT_EQ(nest.error(depth), std::string("test:3: ") + kTimeout) << depth;
        EXPECT_LT(nest.innermostPastDeadline(), 0.1 * brivel::test::kCheckerSlowdown);
    }
}

const NestRow kNestRows[] = {
    // As in a single-player game: the server's state is made first, and a client script runs a
    // server handler.
    {"InnerMadeFirst", {1, 0}},
    {"OuterMadeFirst", {0, 1}},
    {"ThreeStates", {1, 2, 0}},
};

INSTANTIATE_TEST_SUITE_P(Nests, NestedDeadlineTest, ::testing::ValuesIn(kNestRows),
                         [](const ::testing::TestParamInfo<NestRow>& row) { return std::string(row.param.name); });

// The rules of the first and second timeout are each state's own: an inner state that catches its
// first timeout gets its handler's time, and its second ends it, however it catches it; the outer
// state, its deadline far off, then goes on with its run, its own deadline untouched by the inner
// one's timeouts.
TEST(NestedDeadlines, EachStateKeepsItsOwnTimeoutRules) {
    for (std::vector<int> order : {std::vector<int>{1, 0}, std::vector<int>{0, 1}}) {
        SCOPED_TRACE(order[0]);
        Nest nest(order);
        nest.setDeadline(0, 10 * brivel::test::kCheckerSlowdown);
        nest.setDeadline(1, 0.2);
        nest.setInnermostLoop("while true do\n  local ok, e = pcall(function() while true do end end)\n  print(e)\nend");
        EXPECT_EQ(nest.run(), "");
        EXPECT_EQ(nest.output(1), std::string("test:3: ") + kTimeout + "\n");
        EXPECT_EQ(nest.error(1), std::string("test:4: ") + kTimeout);
        EXPECT_EQ(nest.output(0), nest.error(1) + "\n");
    }
}

// Nests of states made, run past deadlines of a few milliseconds and closed on several threads at
// once, and states run by one thread and then another, while the watch interrupts them: every run
// ends with the timeout (where the outermost state's deadline passes before it runs the next, at the
// outermost state), and no interruption touches a state that is closed or sets the hook from a
// thread that no longer runs it.
TEST(NestedDeadlines, StatesClosedAndMovedBetweenThreadsWhileTheWatchInterruptsThem) {
    std::atomic<int> timeouts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                std::vector<int> order = (round + t) % 2 == 0 ? std::vector<int>{2, 0, 1} : std::vector<int>{0, 1, 2, 3};
                Nest nest(order, 0.001 * (1 + round % 4));
                if (nest.run().find(kTimeout) != std::string::npos) ++timeouts;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(timeouts.load(), 80);

    // Two threads that live throughout take turns running the same states.
    Nest shared({1, 0}, 0.002);
    std::atomic<int> turn{0};
    int sharedTimeouts = 0;
    std::vector<std::thread> players;
    for (int p = 0; p < 2; ++p) {
        players.emplace_back([&, p] {
            for (int round = p; round < 40; round += 2) {
                while (turn.load() != round) std::this_thread::yield();
                if (shared.run().find(kTimeout) != std::string::npos) ++sharedTimeouts;
                turn.store(round + 1);
            }
        });
    }
    for (std::thread& player : players) player.join();
    EXPECT_EQ(sharedTimeouts, 40);
}

}  // namespace
}  // namespace brivel::vm::test
