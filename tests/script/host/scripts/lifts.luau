-- Anchored parts moved by a script carry what rests on them, whether the script sets CFrame or
-- Position each frame or a tween moves them.
local RunService = game:GetService("RunService")
local TweenService = game:GetService("TweenService")

local function lift(x)
	local platform = Instance.new("Part")
	platform.Anchored = true
	platform.Size = Vector3.new(10, 1, 10)
	platform.Position = Vector3.new(x, 5, 0)
	platform.Parent = workspace
	local brick = Instance.new("Part")
	brick.Size = Vector3.new(4, 1.2, 2)
	brick.Position = Vector3.new(x, 6.1, 0)
	brick.Parent = workspace
	return platform, brick
end

-- How far the brick's underside strays from the platform's top while `move` runs, in frames.
local function ride(platform, brick, frames, move)
	task.wait(0.5)
	local worst = 0
	for i = 1, frames do
		move(i)
		RunService.Heartbeat:Wait()
		local gap = (brick.Position.Y - 0.6) - (platform.Position.Y + 0.5)
		worst = math.max(worst, math.abs(gap))
	end
	return worst
end

local a, brickA = lift(0)
local byCFrame = ride(a, brickA, 60, function()
	a.CFrame = a.CFrame + Vector3.new(0, 40 / 60, 0)
end)
assert(byCFrame < 0.1, "a lift moved by CFrame at 40 studs/s let the brick stray " .. byCFrame)

local b, brickB = lift(30)
local byPosition = ride(b, brickB, 60, function()
	b.Position = b.Position + Vector3.new(0, 10 / 60, 0)
end)
assert(byPosition < 0.1, "a lift moved by Position at 10 studs/s let the brick stray " .. byPosition)

local c, brickC = lift(60)
local tween = TweenService:Create(c, TweenInfo.new(1, Enum.EasingStyle.Linear), {Position = Vector3.new(60, 25, 0)})
local byTween = ride(c, brickC, 50, function(i)
	if i == 1 then tween:Play() end
end)
assert(byTween < 0.1, "a lift moved by a tween at 20 studs/s let the brick stray " .. byTween)
print("lifts ok")
