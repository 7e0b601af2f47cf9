-- Debris destroys items once their lifetime has passed on the game clock.
local Debris = game:GetService("Debris")
local quick = Instance.new("Part", workspace)
local slow = Instance.new("Part", workspace)
local gone = false
quick.Destroying:Connect(function() gone = true end)
Debris:AddItem(quick, 0.05)
Debris:AddItem(slow, 5)
task.wait(0.2)
assert(gone and quick.Parent == nil, "the short-lived part is still there")
assert(slow.Parent == workspace, "the long-lived part went early")
print("debris ok")
