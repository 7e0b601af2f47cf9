-- Two 12 x 1 x 12 lifts, each with a brick resting on it, rise at 40 studs/s for 1.5 s: one moved
-- by its CFrame in Heartbeat, one by a linear tween. For each it prints, at the frame rate the
-- program runs, "lift NAME frames FPS slowest fastest lowest landed": the brick's slowest and
-- fastest upward speed while the lift rises at its speed (from 0.25 s to 1.45 s), the lowest its
-- underside came below the lift's top as scripts see them (the lift some frames ahead), and how far it
-- rests from the lift's top once the lift has stood for 1.5 s.
local RunService = game:GetService("RunService")
local TweenService = game:GetService("TweenService")

local function lift(x)
	local platform = Instance.new("Part")
	platform.Name = "Lift"
	platform.Anchored = true
	platform.Size = Vector3.new(12, 1, 12)
	platform.Position = Vector3.new(x, 10, 0)
	platform.Parent = workspace
	local brick = Instance.new("Part")
	brick.Size = Vector3.new(4, 1.2, 2)
	brick.Position = Vector3.new(x, 11.1, 0)
	brick.Parent = workspace
	return platform, brick
end

local function ride(name, platform, brick, start)
	task.wait(1)
	local frames, elapsed = 0, 0
	local slowest, fastest, lowest = math.huge, -math.huge, math.huge
	local connection = RunService.Heartbeat:Connect(function(dt)
		frames += 1
		elapsed += dt
		if elapsed > 0.25 and elapsed < 1.45 then
			local speed = brick.AssemblyLinearVelocity.Y
			slowest = math.min(slowest, speed)
			fastest = math.max(fastest, speed)
			lowest = math.min(lowest, (brick.Position.Y - 0.6) - (platform.Position.Y + 0.5))
		end
	end)
	start()
	task.wait(3)
	connection:Disconnect()
	local landed = (brick.Position.Y - 0.6) - (platform.Position.Y + 0.5)
	print(string.format("lift %s frames %.1f %.2f %.2f %.2f %.3f", name, frames / elapsed, slowest, fastest, lowest, landed))
end

-- Walls of parts the camera sees, so that the client draws fewer frames a second on software GL,
-- as a game does.
for i = 0, 2399 do
	local block = Instance.new("Part")
	block.Anchored = true
	block.Size = Vector3.new(1.8, 1.8, 1.8)
	block.Position = Vector3.new(-48 + 2 * (i % 48), 1 + 2 * math.floor(i / 48) % 50, 30 + 4 * math.floor(i / 480))
	block.Parent = workspace
end

local a, brickA = lift(-20)
ride("heartbeat", a, brickA, function()
	local moved = 0
	local mover
	mover = RunService.Heartbeat:Connect(function(dt)
		moved = math.min(moved + dt, 1.5)
		a.CFrame = CFrame.new(-20, 10 + 40 * moved, 0)
		if moved >= 1.5 then
			mover:Disconnect()
		end
	end)
end)

local b, brickB = lift(20)
ride("tween", b, brickB, function()
	TweenService:Create(b, TweenInfo.new(1.5, Enum.EasingStyle.Linear), {CFrame = CFrame.new(20, 70, 0)}):Play()
end)
print("lifts done")
