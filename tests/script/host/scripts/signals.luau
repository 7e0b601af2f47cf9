-- Connect, Once, Wait and Disconnect on engine signals.
local part = Instance.new("Part", workspace)

-- Once fires once, then reads disconnected.
local onceHits = 0
local once = part:GetAttributeChangedSignal("a"):Once(function() onceHits += 1 end)
part:SetAttribute("a", 1)
part:SetAttribute("a", 2)
assert(onceHits == 1, "Once ran " .. onceHits .. " times")
assert(once.Connected == false, "Once still connected")

-- Disconnect twice does nothing more; Connected reads false.
local hits = 0
local connection = part.Changed:Connect(function() hits += 1 end)
assert(connection.Connected)
part.Name = "A"
connection:Disconnect()
connection:Disconnect()
connection.Disconnect(connection)
part.Name = "B"
assert(hits == 1 and not connection.Connected, "disconnected handler ran")

-- A handler that yields does not hold back the next one.
local order = {}
local signal = part:GetAttributeChangedSignal("b")
signal:Connect(function() table.insert(order, "first") task.wait(0.1) table.insert(order, "first resumed") end)
signal:Connect(function() table.insert(order, "second") end)
part:SetAttribute("b", true)
assert(table.concat(order, ",") == "first,second", table.concat(order, ","))

-- Wait returns every argument of the firing, in order.
local child = Instance.new("Folder")
task.defer(function() child.Parent = part end)
local moved, parent = child.AncestryChanged:Wait()
assert(moved == child and parent == part, "Wait lost arguments")

-- Dot calls behave as colon calls; texts and errors.
local c2 = part.Changed.Connect(part.Changed, function() end)
assert(typeof(c2) == "ZEPScriptConnection")
assert(tostring(part.Touched) == "Signal Touched")
assert(tostring(part:GetPropertyChangedSignal("Name")) == "Signal NameChanged")
local ok, e = pcall(function() return part.Changed.Fire end)
assert(not ok and string.find(e, "Fire is not a valid member of ZEPScriptSignal", 1, true), e)
ok, e = pcall(function() return connection.Foo end)
assert(not ok and string.find(e, "Foo is not a valid member of ZEPScriptConnection", 1, true), e)
ok, e = pcall(function() part.Changed:Connect(5) end)
assert(not ok and string.find(e, "function expected", 1, true), e)

-- A handler of a destroyed instance never runs again.
local gone = Instance.new("Part", workspace)
local goneHits = 0
gone.Changed:Connect(function() goneHits += 1 end)
gone:Destroy()
goneHits = 0  -- leaving the parent fired Changed once
gone.Name = "After"
assert(goneHits == 0, "handler of a destroyed instance ran")

task.wait(0.2)
assert(order[3] == "first resumed", "yielded handler did not resume")
print("signals ok")
