-- The player's character on anchored lifts that this script moves, at the frame rate the client
-- runs and slowed to ten frames a second (a Heartbeat handler that holds each frame until a tenth
-- of a second of wall clock has passed). Prints:
--   "jump NAME X Y Z": where the character's root stands (Z from the lift's start) 2 s after its
--   lift, raised at 10 studs/s for 2 s, was set 60 studs aside and 40 lower at once;
--   "reversing NAME FPS THROWN RISEN APART MOVE" for a lift that moves at 20 studs/s and reverses
--   every 1.2 s, with a column of two bricks and the character on it: frames a second, the highest
--   the bottom brick and the character's feet rose off the lift's body (where rays hit it), the
--   farthest that body was from the CFrame the script last set, and the farthest the script moved
--   the lift in one frame;
--   "pressed NAME FPS UNDER REACH FREEFALLS END" for a 4.8 x 4.8 lift in a shaft of inner 5 x 5,
--   raised at 10 studs/s until its top is 3 under the shaft's ceiling, held a second and lowered:
--   frames a second, the farthest the character's feet went under the lift's top (where rays hit
--   its body), the farthest its top (5 over its feet) reached into the ceiling, the times it fell
--   into Freefall, and its feet over the lift's top once the lift is down;
--   "sloped NAME FPS SLIP UNDER FREEFALLS" for a 10 x 10 lift raised 15 studs at 10 studs/s under a
--   ceiling tilted 10 degrees, its underside 1 over the lift's top at its middle, held half a second
--   and lowered: frames a second, the farthest the character moved across the lift, the farthest
--   its feet went under the lift's top, and the times it fell into Freefall;
--   "paused NAME FPS APART MOVE" for a lift with the character on it, raised 30 studs in a second,
--   held 0.6 s (its body turns static again after half a second) and lowered as fast: frames a
--   second, the farthest its body was from the CFrame the script last set, and the farthest the
--   script moved it in one frame;
--   "gate NAME FPS OUT FARTHEST END" for a gate 12 x 8 x 1 lowered at 10 studs/s onto the character
--   standing on the baseplate, its near face half a stud past the character's middle, and walked
--   into for a second: frames a second, and how far the character's root was along its walk from
--   where it stood once the gate was down, at its farthest, and at the end.
--   "through NAME FPS HIGHEST END CEILING" for a 14 x 1 x 14 lift raised 20 studs at 10 studs/s
--   through an anchored ceiling 1 stud thick whose underside is 9.5 over the lift's top, then held a
--   second: frames a second, the highest the character's feet went, where they end, and the
--   ceiling's underside.
local Players = game:GetService("Players")
local RunService = game:GetService("RunService")

local player = Players:GetPlayers()[1] or Players.PlayerAdded:Wait()
local character = player.Character or player.CharacterAdded:Wait()
local root = character:WaitForChild("HumanoidRootPart")
task.wait(1)

local function part(size, position, anchored)
	local block = Instance.new("Part")
	block.Anchored = anchored
	block.Size = size
	block.Position = position
	block.Parent = workspace
	return block
end

local function stand(position)
	root.CFrame = CFrame.new(position)
	task.wait(0.5)
end

-- Rays that hit that part only.
local function only(target)
	local params = RaycastParams.new()
	params.FilterType = Enum.RaycastFilterType.Include
	params.FilterDescendantsInstances = { target }
	return params
end

-- Counts the character's falls into Freefall from now; the function returned stops and gives the count.
local function countFreefalls()
	local humanoid = character:FindFirstChildOfClass("Humanoid")
	local count = 0
	local watching = humanoid.StateChanged:Connect(function(_, state)
		if state == Enum.HumanoidStateType.Freefall then
			count += 1
		end
	end)
	return function()
		watching:Disconnect()
		return count
	end
end

-- Calls each(time) every frame, time being the game's seconds since the first, until `seconds` have
-- passed; returns the frames a second of wall clock meanwhile.
local function every(seconds, each)
	local frames, time = 0, 0
	local started = os.clock()
	local connection = RunService.Heartbeat:Connect(function(dt)
		frames += 1
		time += dt
		each(time)
	end)
	while time < seconds do
		RunService.Heartbeat:Wait()
	end
	connection:Disconnect()
	return frames / (os.clock() - started)
end

-- While slowed, each frame is held until a tenth of a second has passed since the last.
local slowed = false
local held = os.clock()
RunService.Heartbeat:Connect(function()
	while slowed and os.clock() - held < 0.1 do
	end
	held = os.clock()
end)

local function jump(name, z)
	local lift = part(Vector3.new(14, 1, 14), Vector3.new(0, 10, z), true)
	part(Vector3.new(4, 1.2, 2), Vector3.new(4, 11.1, z + 4), false)
	stand(Vector3.new(0, 13.6, z))
	every(2, function(time)
		lift.CFrame = CFrame.new(0, 10 + 10 * math.min(time, 2), z)
	end)
	lift.CFrame = CFrame.new(60, -10, z)
	task.wait(2)
	print(string.format("jump %s %.2f %.2f %.2f", name, root.Position.X, root.Position.Y, root.Position.Z - z))
end

local function reversing(name, x)
	local platform = part(Vector3.new(14, 1, 14), Vector3.new(x, 10, 0), true)
	local bottom = part(Vector3.new(2, 1.2, 2), Vector3.new(x - 4, 11.1, 0), false)
	part(Vector3.new(2, 1.2, 2), Vector3.new(x - 4, 12.3, 0), false)
	stand(Vector3.new(x + 3, 13.6, 0))
	local params = only(platform)
	local set = platform.CFrame
	local thrown, risen, apart, move = 0, 0, 0, 0
	local fps = every(6, function(time)
		local hit = workspace:Raycast(Vector3.new(x + 6.5, 100, 6.5), Vector3.new(0, -200, 0), params)
		if hit then
			apart = math.max(apart, math.abs(hit.Position.Y - (set.Y + 0.5)))
			thrown = math.max(thrown, (bottom.Position.Y - 0.6) - hit.Position.Y)
			risen = math.max(risen, (root.Position.Y - 3) - hit.Position.Y)
		end
		local phase = time % 2.4
		local nextFrame = CFrame.new(x, 10 + 20 * (if phase < 1.2 then phase else 2.4 - phase), 0)
		move = math.max(move, math.abs(nextFrame.Y - set.Y))
		set = nextFrame
		platform.CFrame = set
	end)
	print(string.format("reversing %s %.1f %.2f %.2f %.2f %.2f", name, fps, thrown, risen, apart, move))
end

local function pressed(name, z)
	local ceiling = 30
	part(Vector3.new(7, 2, 7), Vector3.new(0, ceiling + 1, z), true)
	for _, side in { -3, 3 } do
		part(Vector3.new(1, 40, 7), Vector3.new(side, 20, z), true)
		part(Vector3.new(5, 40, 1), Vector3.new(0, 20, z + side), true)
	end
	local lift = part(Vector3.new(4.8, 1, 4.8), Vector3.new(0, 9.5, z), true)
	stand(Vector3.new(0, 13.1, z))
	local freefalls = countFreefalls()
	local params = only(lift)
	local function top()
		return workspace:Raycast(Vector3.new(2.2, 100, z + 2.2), Vector3.new(0, -200, 0), params).Position.Y
	end
	local under, reach = -math.huge, -math.huge
	local fps = every(5, function(time)
		local feet = root.Position.Y - 3
		under = math.max(under, top() - feet)
		reach = math.max(reach, feet + 5 - ceiling)
		-- Up for 1.7 s to 3 under the ceiling, held for a second, down for 1.7 s.
		local along = if time < 1.7 then time elseif time < 2.7 then 1.7 else math.max(0, 4.4 - time)
		lift.CFrame = CFrame.new(0, 9.5 + 10 * along, z)
	end)
	print(string.format("pressed %s %.1f %.2f %.2f %d %.2f", name, fps, under, reach, freefalls(),
		(root.Position.Y - 3) - top()))
end

local function sloped(name, x)
	local ceiling = part(Vector3.new(40, 1, 40), Vector3.new(), true)
	ceiling.CFrame = CFrame.new(x, 26.5, 0) * CFrame.Angles(0, 0, math.rad(10)) * CFrame.new(0, 0.5, 0)
	local lift = part(Vector3.new(10, 1, 10), Vector3.new(x, 10, 0), true)
	stand(Vector3.new(x, 13.6, 0))
	local freefalls = countFreefalls()
	local params = only(lift)
	local slip, under = 0, -math.huge
	local fps = every(4, function(time)
		local hit = workspace:Raycast(Vector3.new(x + 4, 100, 4), Vector3.new(0, -200, 0), params)
		if hit then
			under = math.max(under, hit.Position.Y - (root.Position.Y - 3))
		end
		slip = math.max(slip, Vector3.new(root.Position.X - x, 0, root.Position.Z).Magnitude)
		-- Up for 1.5 s, held for half a second, down for 1.5 s.
		local along = if time < 1.5 then time elseif time < 2 then 1.5 else math.max(0, 3.5 - time)
		lift.CFrame = CFrame.new(x, 10 + 10 * along, 0)
	end)
	print(string.format("sloped %s %.1f %.2f %.2f %d", name, fps, slip, under, freefalls()))
end

local function paused(name, x)
	local lift = part(Vector3.new(10, 1, 10), Vector3.new(x, 10, 40), true)
	stand(Vector3.new(x, 13.6, 40))
	local params = only(lift)
	local set = lift.CFrame
	local apart, move = 0, 0
	local fps = every(3, function(time)
		local hit = workspace:Raycast(Vector3.new(x + 4.5, 100, 44.5), Vector3.new(0, -200, 0), params)
		if hit then
			apart = math.max(apart, math.abs(hit.Position.Y - (set.Y + 0.5)))
		end
		-- Up for a second, held for 0.6 s, down for a second.
		local along = if time < 1 then time elseif time < 1.6 then 1 else math.max(0, 2.6 - time)
		local nextFrame = CFrame.new(x, 10 + 30 * along, 40)
		move = math.max(move, math.abs(nextFrame.Y - set.Y))
		set = nextFrame
		lift.CFrame = set
	end)
	print(string.format("paused %s %.1f %.2f %.2f", name, fps, apart, move))
end

local function gate(name, x)
	local z = -110
	local door = part(Vector3.new(12, 8, 1), Vector3.new(x, 12, z + 1), true)
	stand(Vector3.new(x, 3.1, z))
	local humanoid = character:FindFirstChildOfClass("Humanoid")
	local farthest, out = -math.huge, nil
	local fps = every(2.3, function(time)
		farthest = math.max(farthest, root.Position.Z - z)
		door.CFrame = CFrame.new(x, 12 - 10 * math.min(time, 0.8), z + 1)
		-- Down half a second ago: walked into it.
		if time >= 1.3 and not out then
			out = root.Position.Z - z
			humanoid:Move(Vector3.new(0, 0, 1))
		end
	end)
	humanoid:Move(Vector3.zero)
	print(string.format("gate %s %.1f %.2f %.2f %.2f", name, fps, out, farthest, root.Position.Z - z))
end

local function through(name, x)
	local z = 100
	local ceiling = part(Vector3.new(30, 1, 30), Vector3.new(x, 20.5, z), true)
	local lift = part(Vector3.new(14, 1, 14), Vector3.new(x, 10, z), true)
	stand(Vector3.new(x, 13.6, z))
	local highest = -math.huge
	local fps = every(3, function(time)
		highest = math.max(highest, root.Position.Y - 3)
		lift.CFrame = CFrame.new(x, 10 + 10 * math.min(time, 2), z)
	end)
	print(string.format("through %s %.1f %.2f %.2f %.2f", name, fps, highest, root.Position.Y - 3,
		ceiling.Position.Y - ceiling.Size.Y / 2))
end

jump("fast", 0)
reversing("fast", 40)
pressed("fast", 80)
sloped("fast", 120)
paused("fast", 120)
gate("fast", 60)
through("fast", 80)
slowed = true
jump("slow", 40)
reversing("slow", -40)
pressed("slow", -80)
sloped("slow", -120)
paused("slow", -120)
gate("slow", -60)
through("slow", -80)
slowed = false
print("carry done")
