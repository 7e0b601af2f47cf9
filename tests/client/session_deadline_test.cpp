// The execution deadline in a single-player game, where the server's and the client's scripts run on
// one thread: a LocalScript's call into a server handler runs the handler inside the LocalScript's
// resume, and each stops at its own deadline.

#include <algorithm>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "script/host/LuaVM.h"
#include "support/Checkers.h"
#include "support/ThreadCpuClock.h"

namespace brivel::test {
namespace {

using testing::LogCapture;
using SessionDeadline = SessionFixture;

constexpr const char* kTimeout = "Script timeout: exhausted allowed execution time";

// Handlers that loop with no end, made by a server Script.
const char* const kServerHandlers = R"(local storage = game:GetService("ReplicatedStorage")
local spin = Instance.new("BindableEvent")
spin.Name = "Spin"
spin.Event:Connect(function() while true do end end)
local spinFunction = Instance.new("BindableFunction")
spinFunction.Name = "SpinFunction"
spinFunction.OnInvoke = function() while true do end end
spin.Parent = storage
spinFunction.Parent = storage
)";

// A LocalScript that fires the event and invokes the function, a resume each, and catches what they
// raise: the invocation raises the handler's error, caught at once, and the timeout of its own
// follows at the next line.
const char* const kLocalCaller = R"(local storage = game:GetService("ReplicatedStorage")
local spin, spinFunction = storage:WaitForChild("Spin"), storage:WaitForChild("SpinFunction")
task.wait(0.1)
print("fired", pcall(function()
  spin:Fire()
  print("after the handler")
end))
task.wait(0.1)
print("invoked", pcall(function()
  local ok, e = pcall(function() return spinFunction:Invoke() end)
  print("after the handler", ok, e)
end))
print("done")
)";

// The handlers' Script in ServerScriptService, and the caller in StarterPlayerScripts (written as a
// server Script is, its class changed).
std::string placeWithCaller() {
    return R"({"name": "Deadline Place", "services": {"ServerScriptService": {"children": [)" +
           serverScript("Handlers", kServerHandlers) +
           R"(]}, "StarterPlayer": {"children": [{"class": "StarterPlayerScripts", "children": [)" +
           [] {
               std::string local = serverScript("Caller", kLocalCaller);
               return R"({"class": "LocalScript")" + local.substr(local.find(','));
           }() +
           "]}]}}}";
}

// Deadlines of 0.5 s on both script hosts: the server handler, looping with no end, stops at its
// own deadline, both where it is fired and where it is invoked; the LocalScript, whose deadline has
// passed too, then times out at the line after its call. Each frame's time past its deadline is
// read on the thread's own CPU clock, which on a busy machine still counts only what the frame ran
// (ThreadCpuClock.h). (The watch kept one state to interrupt per thread: in a play test the handler
// ran 10.2 to 13.8 s against its 10 s deadline.)
TEST_F(SessionDeadline, AServerHandlerRunByALocalScriptStopsAtItsOwnDeadline) {
    LogCapture log;
    startSinglePlayer(placeWithCaller());
    GameSession::Impl& s = impl();
    s.serverVM->timeout = 0.5;
    s.clientVM->timeout = 0.5;
    double mostPastDeadline = 0;
    auto finished = [&] {
        std::vector<std::string> lines = log.lines();
        return std::find(lines.begin(), lines.end(), "[Client] done") != lines.end();
    };
    for (int frame = 0; frame < 120 && !finished(); ++frame) {
        CpuPastDeadline clock(0.5);
        ASSERT_TRUE(this->frame());
        mostPastDeadline = std::max(mostPastDeadline, clock.stop());
    }
    EXPECT_LT(mostPastDeadline, 0.1 * kCheckerSlowdown);
    std::vector<std::string> said;
    for (const std::string& line : log.lines()) {
        if (line.rfind("[Client] ", 0) == 0 || line.rfind("[Server] ", 0) == 0) said.push_back(line.substr(0, line.find('\n')));
    }
    const std::string caller = "Players.Player.PlayerScripts.Caller:";
    const std::string handlers = "ServerScriptService.Handlers:";
    EXPECT_EQ(said, (std::vector<std::string>{
                        "[Server] " + handlers + "4: " + kTimeout,
                        "[Client] fired false " + caller + "6: " + kTimeout,
                        "[Server] " + handlers + "7: " + kTimeout,
                        "[Client] invoked false " + caller + "11: " + kTimeout,
                        "[Client] done",
                    }));
}

}  // namespace
}  // namespace brivel::test
