-- Globals and the task library.
local elapsed, now = wait()
assert(elapsed >= 0.03 and now >= 0.03, "wait() woke early: " .. elapsed)
local e2, n2 = wait(-1)
assert(e2 >= 0.03 and n2 ~= nil)
local t = task.wait(0)
assert(t < 0.03 and select("#", task.wait()) == 1, "task.wait(0) waited the minimum")

-- task.spawn runs at once with its arguments; task.defer later; task.delay with arguments.
local log = {}
local thread = task.spawn(function(x, y) table.insert(log, "spawn " .. x .. y) task.wait() table.insert(log, "spawn resumed") end, 1, 2)
assert(log[1] == "spawn 12" and type(thread) == "thread")
task.defer(function(v) table.insert(log, "defer " .. v) end, "d")
assert(#log == 1)
task.delay(0, function(v) table.insert(log, "delay " .. v) end, "x")
spawn(function(...) table.insert(log, "old spawn " .. select("#", ...)) end)
task.wait(0.1)
local text = table.concat(log, ",")
assert(string.find(text, "defer d", 1, true) and string.find(text, "delay x", 1, true)
  and string.find(text, "old spawn 0", 1, true) and string.find(text, "spawn resumed", 1, true), text)

-- task.cancel of a waiting thread, and of the running one.
local cancelled = task.spawn(function() task.wait(0.05) error("cancelled thread resumed") end)
task.cancel(cancelled)
local ok, e = pcall(task.cancel, coroutine.running())
assert(not ok and string.find(e, "cannot cancel the running thread", 1, true), e)
ok, e = pcall(task.spawn, 5)
assert(not ok and string.find(e, "function or thread", 1, true), e)
ok, e = pcall(task.spawn, coroutine.running())
assert(not ok and string.find(e, "cannot resume non-suspended coroutine", 1, true), e)

-- typeof, version, Instance.new, require.
assert(typeof(Vector3.new()) == "Vector3" and typeof(Enum) == "Enums" and typeof(Enum.Material) == "Enum")
assert(typeof(Enum.Material.Plastic) == "EnumItem" and typeof(workspace) == "Instance" and typeof({}) == "table")
assert(version() == "0.2.0" and Game == game and Workspace == workspace and time() > 0 and tick() > 1e9)
assert(elapsedTime() >= 0)
for _, name in {"Workspace", "BasePart", "NoSuchClass"} do
  ok, e = pcall(Instance.new, name)
  assert(not ok and string.find(e, 'Unable to create an Instance of type "' .. name .. '"', 1, true), e)
end
local part = Instance.new("Part", workspace)
assert(part.Parent == workspace)
ok, e = pcall(Instance.new, "Part", 5)
assert(not ok and string.find(e, "Instance expected", 1, true), e)
for _, bad in {5, true, {}} do
  ok, e = pcall(Instance.new, bad)
  assert(not ok and string.find(e, "invalid argument #1 to 'new' (string expected, got " .. typeof(bad) .. ")", 1, true), e)
end
-- table.pack keeps the leading nil that a loop over {nil, script, 5} would skip.
local tried = 0
local bads = table.pack(nil, script, 5)
for i = 1, bads.n do
  ok, e = pcall(require, bads[i])
  assert(not ok and string.find(e, "Attempted to call require with invalid argument(s).", 1, true), e)
  tried += 1
end
assert(tried == 3)
ok, e = pcall(function() task.foo = 1 end)
assert(not ok, "task is writable")
task.wait(0.1)
print("globals ok")
