-- A tween made by TweenService:Create from a script moves its part on the game clock.
local TweenService = game:GetService("TweenService")
local part = Instance.new("Part")
part.Anchored = true
part.Transparency = 0
part.Parent = workspace
local tween = TweenService:Create(part, TweenInfo.new(0.2, Enum.EasingStyle.Linear), {Transparency = 1, [1] = 5})
assert(tween.PlaybackState == Enum.PlaybackState.Begin, "Create started the tween")
local done
tween.Completed:Connect(function(state) done = state end)
tween:Play()
task.wait(0.1)
assert(part.Transparency > 0.2 and part.Transparency < 0.8, "halfway at " .. part.Transparency)
task.wait(0.2)
assert(done == Enum.PlaybackState.Completed, "not completed: " .. tostring(done))
assert(part.Transparency == 1, "ended at " .. part.Transparency)

local ok, e = pcall(function() TweenService:Create(part, TweenInfo.new(), {Bogus = 1}) end)
assert(not ok and string.find(e, "No property named 'Bogus' for object 'Part'", 1, true), e)
print("tween ok")
