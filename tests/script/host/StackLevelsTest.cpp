// The host's callbacks read the stack as scripts do anywhere: the callback's own function, and no
// frame of the host's machinery below it (each runs on a thread of its own, as the language's host
// runs them), nor above it in the thread that fired it but the public method it called.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "classes/Remotes.h"
#include "classes/TweenService.h"

namespace brivel::test {
namespace {

// `check(tag, want)` from a callback records the tag and the levels 1 to 3 above the callback that
// differ from `want` (the callback, then what lies below it).
const char* const kCheck = R"(
local function check(tag, want)
  local got = {debug.info(2, "f"), debug.info(3, "f"), (debug.info(4, "f"))}
  local wrong = ""
  for level = 1, 3 do
    if got[level] ~= want[level] then
      wrong ..= " " .. level .. ":" .. (got[level] and (debug.info(got[level], "s") .. "/" .. tostring(debug.info(got[level], "n"))) or "nil")
    end
  end
  record(tag, wrong == "" and "ok" or wrong)
end
)";

class HostStackLevels : public HostFixture {};

TEST_F(HostStackLevels, CallbacksStartTheirStacks) {
    auto module = std::make_shared<ModuleScript>();
    module->setName("Levels");
    module->Source = "local here = debug.info(1, 'f') return {select('#', debug.info(2, 'f')), here == debug.info(1, 'f')}";
    module->setParent(game->findService("Workspace"));
    auto bindableEvent = std::make_shared<BindableEvent>();
    bindableEvent->setName("Event");
    bindableEvent->setParent(game->findService("Workspace"));
    auto bindableFunction = std::make_shared<BindableFunction>();
    bindableFunction->setName("Function");
    bindableFunction->setParent(game->findService("Workspace"));

    startScript(*vm, "Callbacks", std::string(kCheck) + R"(
local levels = require(workspace.Levels)
record("require", levels[1], levels[2])
local function spawned() check("task.spawn", {spawned}) end
task.spawn(spawned)
local function deferred() check("task.defer", {deferred}) end
task.defer(deferred)
local function delayed() check("task.delay", {delayed}) end
task.delay(0, delayed)
local function legacy() check("spawn", {legacy}) end
spawn(legacy)
local firing
local function handler()
  check("Event", {handler})
  record("Event firing", debug.info(firing, 0, "f") == workspace.Event.Fire, debug.info(firing, 1, "f") == fire)
end
workspace.Event.Event:Connect(handler)
function fire() firing = coroutine.running() workspace.Event:Fire() end
fire()
local function invoked() check("OnInvoke", {invoked}) return 1 end
workspace.Function.OnInvoke = invoked
workspace.Function:Invoke()
local part = Instance.new("Part")
local connection
local function changed() connection:Disconnect() check("Changed", {changed}) end
connection = part.Changed:Connect(changed)
part.Name = "Renamed"
local tween = game:GetService("TweenService"):Create(part, TweenInfo.new(0.05), {Transparency = 1})
local function completed() check("Completed", {completed}) end
tween.Completed:Connect(completed)
tween:Play()
)");
    auto& tweens = *std::static_pointer_cast<TweenService>(game->getService("TweenService"));
    for (int frame = 0; frame < 30; ++frame) {
        tweens.step(1.0 / 60);
        vm->step(vm->now + 1.0 / 60);
    }
    std::vector<std::string> want = {"require 0 true", "task.spawn ok",   "Event ok",   "Event firing true true",
                                     "OnInvoke ok",    "Changed ok",      "task.defer ok", "task.delay ok",
                                     "spawn ok",       "Completed ok"};
    std::sort(want.begin(), want.end());
    std::vector<std::string> got = records;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(errorLines().empty()) << (errorLines().empty() ? "" : errorLines()[0].message);
}

}  // namespace
}  // namespace brivel::test
