// The host's callbacks read the stack as scripts do anywhere: the callback's own function, and no
// frame of the host's machinery below it (each runs on a thread of its own, as the language's host
// runs them), nor above it in the thread that fired it but the public method it called.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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

// Every host function that raises (the data types' constructors and methods, the methods of instances,
// services, signals and enums, the globals), called from an xpcall with arguments it refuses, from a
// script function or straight: the handler finds it at level 2 and setfenv refuses that level, as for
// Luau's C functions. Each function is tried once, under the first name it is found by.
TEST_F(HostStackLevels, EveryFunctionThatRaisesIsTheLevelAboveTheHandler) {
    startScript(*vm, "Raises", R"(
local refused = {
  {n = 0}, {n = 1, {}}, {n = 2, nil, {}}, {n = 2, {}, {}}, {n = 1, "x"}, {n = 2, 1, {}},
  {n = 3, 1, 2, 1}, {n = 2, "x", 99}, {n = 4, 1, 2, 3, 4},
}
local function raised(f)
  for _, arguments in refused do
    local verdict
    local ok = xpcall(function()
      f(table.unpack(arguments, 1, arguments.n))
    end, function()
      local found = debug.info(2, "f")
      local changed = pcall(setfenv, 3, getfenv(1))
      verdict = found == f and "shown" or "level 2 is " .. debug.info(2, "s") .. ":" .. debug.info(2, "l")
      if changed then verdict ..= ", which setfenv changed" end
    end)
    if not ok then return verdict end
  end
  return "none"
end
-- The same with the function called straight by xpcall: the handler finds it at level 2 and xpcall
-- at level 3, and its error has no position, as a C function's called by a C function has none.
local function raisedFromC(f)
  for _, arguments in refused do
    local verdict
    local ok = xpcall(f, function(m)
      local found, caller = debug.info(2, "f"), debug.info(3, "f")
      verdict = found == f and caller == xpcall and "shown" or "levels 2, 3 are " .. tostring((debug.info(2, "n"))) ..
        ", " .. tostring((debug.info(3, "n")))
      if type(m) == "string" and string.find(m, "^Workspace%.Raises:") then verdict ..= ", at " .. m end
    end, table.unpack(arguments, 1, arguments.n))
    if not ok then return verdict end
  end
  return "none"
end
local seen, functions = {}, {}
local function add(name, f)
  if type(f) == "function" and not seen[f] then
    seen[f] = true
    table.insert(functions, {name, f})
  end
end
for _, library in {"Vector3", "Vector2", "UDim", "UDim2", "Color3", "CFrame", "BrickColor", "Random", "Ray",
    "RaycastParams", "TweenInfo", "Instance"} do
  local names = {}
  for name in getfenv(1)[library] do table.insert(names, name) end
  table.sort(names)
  for _, name in names do add(library .. "." .. name, getfenv(1)[library][name]) end
end
for _, name in {"tick", "time", "elapsedTime", "ElapsedTime", "version", "typeof", "spawn", "delay"} do
  add(name, getfenv(1)[name])
end
local objects = {
  {"Part", Instance.new("Part")}, {"Model", Instance.new("Model")}, {"BindableEvent", Instance.new("BindableEvent")},
  {"BindableFunction", Instance.new("BindableFunction")}, {"Humanoid", Instance.new("Humanoid")},
  {"Sound", Instance.new("Sound")}, {"Camera", Instance.new("Camera")}, {"Players", game:GetService("Players")},
  {"HttpService", game:GetService("HttpService")}, {"TweenService", game:GetService("TweenService")},
  {"Debris", game:GetService("Debris")}, {"RunService", game:GetService("RunService")}, {"Workspace", workspace},
  {"DataModel", game}, {"Vector3", Vector3.new(1, 2, 3)}, {"Vector2", Vector2.new(1, 2)}, {"CFrame", CFrame.new()},
  {"Color3", Color3.new()}, {"UDim", UDim.new()}, {"UDim2", UDim2.new()}, {"Random", Random.new(1)},
  {"Signal", Instance.new("Part").Changed}, {"Enum", Enum}, {"EnumType", Enum.Material},
  {"EnumItem", Enum.Material.Plastic}, {"RaycastParams", RaycastParams.new()},
}
local methods = {"Destroy", "Remove", "Clone", "ClearAllChildren", "FindFirstChild", "FindFirstChildOfClass",
  "FindFirstChildWhichIsA", "FindFirstDescendant", "FindFirstAncestor", "FindFirstAncestorOfClass",
  "FindFirstAncestorWhichIsA", "GetChildren", "GetDescendants", "IsA", "IsDescendantOf", "IsAncestorOf",
  "GetAttribute", "SetAttribute", "GetAttributes", "GetPropertyChangedSignal", "GetAttributeChangedSignal",
  "GetFullName", "Fire", "Invoke", "Connect", "Once", "Disconnect", "Dot", "Cross", "Lerp", "FuzzyEq", "Abs", "Floor",
  "Ceil", "Sign", "Min", "Max", "Angle", "Inverse", "ToWorldSpace", "ToObjectSpace", "PointToWorldSpace",
  "PointToObjectSpace", "VectorToWorldSpace", "VectorToObjectSpace", "GetComponents", "ToEulerAnglesXYZ",
  "ToEulerAnglesYXZ", "ToOrientation", "ToAxisAngle", "ToHSV", "ToHex", "NextNumber", "NextInteger", "Shuffle",
  "GetService", "FindService", "GetPlayers", "GetPlayerFromCharacter", "JSONEncode", "JSONDecode", "GenerateGUID",
  "UrlEncode", "Create", "AddItem", "MoveTo", "TakeDamage", "ChangeState", "LoadAnimation",
  "GetPlayingAnimationTracks", "Play", "Stop", "Pause", "Resume", "Raycast", "GetPartBoundsInBox", "GetPartsInPart",
  "PivotTo", "GetPivot", "GetBoundingBox", "ApplyImpulse", "GetMass", "IsServer", "IsClient", "IsStudio",
  "IsRunning", "ScreenPointToRay", "ViewportPointToRay", "WorldToScreenPoint", "WorldToViewportPoint", "GetEnums",
  "GetEnumItems", "AddToFilter"}
for _, entry in objects do
  for _, method in methods do
    local found, f = pcall(function() return entry[2][method] end)
    if found then add(entry[1] .. ":" .. method, f) end
  end
end
for _, entry in functions do record(entry[1], raised(entry[2]), raisedFromC(entry[2])) end
)");
    // What these arguments never make raise (none checks that self is of its class).
    const std::set<std::string> neverRaise = {
        "BrickColor.Black", "BrickColor.Blue", "BrickColor.DarkGray", "BrickColor.Gray", "BrickColor.Green",
        "BrickColor.Random", "BrickColor.Red", "BrickColor.White", "BrickColor.Yellow", "RaycastParams.new", "tick",
        "time", "elapsedTime", "ElapsedTime", "version", "Part:IsDescendantOf", "Part:IsAncestorOf",
        "RunService:IsServer", "RunService:IsClient", "RunService:IsStudio", "RunService:IsRunning", "Enum:GetEnums"};
    ASSERT_GE(records.size(), 120u);
    for (const std::string& line : records) {
        std::string name = line.substr(0, line.find(' '));
        EXPECT_EQ(line, name + (neverRaise.count(name) != 0 ? " none none" : " shown shown"));
    }
    EXPECT_TRUE(errorLines().empty()) << (errorLines().empty() ? "" : errorLines()[0].message);
}

// Threads the host makes for a script (task.spawn, task.defer, an event's handler) have the script's
// environment as their globals, as its own thread and the coroutines it makes have; a thread waiting in
// an event's Wait shows Wait at level 0, as one waiting in task.wait shows task.wait.
TEST_F(HostStackLevels, HostThreadsAreTheScriptsOwn) {
    startScript(*vm, "Threads", R"(
local mine = getfenv(1)
local function check(tag)
  record(tag, getfenv(print) == mine, getfenv(0) == mine, getfenv(0).script == script)
end
check("main")
coroutine.wrap(check)("coroutine")
task.spawn(check, "task.spawn")
task.defer(check, "task.defer")
local event = Instance.new("BindableEvent")
event.Event:Connect(function() check("handler") end)
event:Fire()
local waiting = task.spawn(function() event.Event:Wait() end)
local sleeping = task.spawn(function() task.wait(1) end)
record("Wait", debug.info(waiting, 0, "f") == event.Event.Wait, debug.info(waiting, 0, "sln"))
record("task.wait", debug.info(sleeping, 0, "f") == task.wait, debug.info(sleeping, 0, "sln"))
)");
    vm->step(vm->now + 1.0 / 60);
    std::vector<std::string> want = {"main true true true",     "coroutine true true true",
                                     "task.spawn true true true", "handler true true true",
                                     "Wait true [C] -1 Wait",   "task.wait true [C] -1 wait",
                                     "task.defer true true true"};
    std::sort(want.begin(), want.end());
    std::vector<std::string> got = records;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(errorLines().empty()) << (errorLines().empty() ? "" : errorLines()[0].message);
}

}  // namespace
}  // namespace brivel::test
