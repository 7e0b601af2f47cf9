// The deadline in the script host: each outermost resume of a script's thread (a script started, a
// thread spawned or deferred, a handler run) stops within 0.1 s of its deadline, whatever holds it.
// The time past the deadline is the thread's CPU time (ThreadCpuClock.h), which does not count what
// a busy machine's other processes take of the cores: on an idle machine it is the wall clock's. No
// operation a row waits for takes more than a few milliseconds (a walk of 20,000 children).

#include <algorithm>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classes/Folder.h"
#include "script/host/HostFixture.h"
#include "support/Checkers.h"
#include "support/ThreadCpuClock.h"

namespace brivel::test {
namespace {

struct HostRow {
    const char* name;
    std::string prepare;  // run with time to spare
    std::string run;      // run under a deadline of 0.5 s; holds its thread until stopped
    int frames = 0;       // frames stepped after it, in which deferred threads run
};

void PrintTo(const HostRow& row, std::ostream* out) { *out << row.name; }

class HostDeadlineTest : public HostFixture, public ::testing::WithParamInterface<HostRow> {};

TEST_P(HostDeadlineTest, EachResumeEndsWithinATenthOfASecondOfItsDeadline) {
    const HostRow& row = GetParam();
    auto workspace = game->findService("Workspace");
    for (int i = 0; i < 20000; ++i) {
        auto folder = std::make_shared<Folder>();
        folder->setParent(workspace);
    }
    EXPECT_EQ(run(row.prepare), "");
    vm->timeout = 0.5;
    // The deadline of each resume is armed as it starts: as the run starts, or in a frame.
    CpuPastDeadline runClock(0.5);
    std::string error = run(row.run);
    double pastDeadline = runClock.stop();
    for (int frame = 0; frame < row.frames; ++frame) {
        CpuPastDeadline frameClock(0.5);
        vm->step(vm->now + 1.0 / 60);
        pastDeadline = std::max(pastDeadline, frameClock.stop());
    }
    EXPECT_LT(pastDeadline, 0.1 * kCheckerSlowdown);
    bool timedOut = error.find("Script timeout: exhausted allowed execution time") != std::string::npos;
    for (const LogLine& line : errorLines())
        timedOut = timedOut || line.message.find("Script timeout: exhausted allowed execution time") != std::string::npos;
    EXPECT_TRUE(timedOut) << error;
}

const HostRow kHostRows[] = {
    {"TaskSpawn", "", "task.spawn(function() local n = 0 while true do n += 1 end end)"},
    {"TaskDefer", "", "task.defer(function() local n = 0 while true do n += 1 end end)", 2},
    {"EventHandler", "shared.e = Instance.new('BindableEvent') shared.e.Event:Connect(function() while true do end end)",
     "shared.e:Fire()"},
    {"BindingsInALoop", "",
     "while true do local f = Instance.new('Folder') f.Name = 'x' f.Parent = workspace f:Destroy() end"},
    {"BindingsOverAManyChildren", "", "local n = 0 while true do n += #workspace:GetChildren() end"},
    {"TreeSearches", "", "local n = 0 while true do if workspace:FindFirstChild('none', true) then n += 1 end end"},
};

INSTANTIATE_TEST_SUITE_P(Holds, HostDeadlineTest, ::testing::ValuesIn(kHostRows),
                         [](const ::testing::TestParamInfo<HostRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brivel::test
