-- Humanoids walked by a script through the physics world's character controller; players and
-- their characters.
local Players = game:GetService("Players")

local floor = Instance.new("Part")
floor.Anchored = true
floor.Size = Vector3.new(200, 2, 200)
floor.Position = Vector3.new(0, -1, 0)
floor.Parent = workspace

-- A character: a root part and a humanoid under one model.
local function character(name, at)
	local model = Instance.new("Model")
	model.Name = name
	local root = Instance.new("Part")
	root.Name = "HumanoidRootPart"
	root.Size = Vector3.new(2, 2, 1)
	root.Position = at
	root.Parent = model
	local humanoid = Instance.new("Humanoid")
	humanoid.Parent = model
	model.PrimaryPart = root
	model.Parent = workspace
	return model, humanoid, root
end

local walker, humanoid, root = character("Walker", Vector3.new(0, 3, 0))
for _ = 1, 30 do
	task.wait()
end
assert(humanoid:GetState() == Enum.HumanoidStateType.Running, tostring(humanoid:GetState()))

-- MoveTo walks to the point and reports reaching it.
local started = os.clock()
local finished
humanoid.MoveToFinished:Connect(function(reached)
	finished = reached
end)
humanoid:MoveTo(Vector3.new(10, 0, 0))
assert(humanoid.WalkToPoint == Vector3.new(10, 0, 0))
local frames = 0
while finished == nil and frames < 240 do
	task.wait()
	frames += 1
end
assert(finished == true, "MoveTo did not finish: " .. tostring(root.Position))
local flat = Vector3.new(root.Position.X, 0, root.Position.Z)
assert((flat - Vector3.new(10, 0, 0)).Magnitude < 1, tostring(root.Position))
assert(os.clock() - started < 10)

-- With a part, the point is in that part's frame at the time of the call.
local marker = Instance.new("Part")
marker.Anchored = true
marker.CanCollide = false
marker.CFrame = CFrame.new(10, 0.5, 10) * CFrame.Angles(0, math.pi / 2, 0)
marker.Parent = workspace
humanoid:MoveTo(Vector3.new(0, 0, 5), marker)
assert((humanoid.WalkToPoint - Vector3.new(15, 0.5, 10)).Magnitude < 1e-4, tostring(humanoid.WalkToPoint))
marker.Position = Vector3.new(-50, 0, -50)
local reached = humanoid.MoveToFinished:Wait()
assert(reached == true and (root.Position - Vector3.new(15, root.Position.Y, 10)).Magnitude < 1, tostring(root.Position))

-- Move walks along the direction until told to stop.
humanoid:Move(Vector3.new(0, 0, -1))
for _ = 1, 20 do
	task.wait()
end
assert(humanoid.MoveDirection.Z < -0.9, tostring(humanoid.MoveDirection))
local z = root.Position.Z
assert(z < 9, tostring(root.Position))
humanoid:Move(Vector3.new())
for _ = 1, 5 do
	task.wait()
end
assert(humanoid.MoveDirection == Vector3.new(), tostring(humanoid.MoveDirection))

-- States.
humanoid:ChangeState(Enum.HumanoidStateType.Jumping)
assert(humanoid:GetState() == Enum.HumanoidStateType.Jumping)
for _, bad in { 3, "Jumping", Enum.Material.Plastic } do
	local ok, e = pcall(function()
		humanoid:ChangeState(bad)
	end)
	assert(not ok and string.find(e, "HumanoidStateType", 1, true), e)
end
local ok, e = pcall(function()
	humanoid.GetState(root)
end)
assert(not ok and string.find(e, "(self is not a Humanoid)", 1, true), e)

-- Damage.
humanoid:TakeDamage(30)
assert(humanoid.Health == 70)
humanoid:TakeDamage(-5)
assert(humanoid.Health == 70)
ok, e = pcall(function()
	humanoid:TakeDamage("lots")
end)
assert(not ok, "damage from a string")
humanoid:TakeDamage(1000)
assert(humanoid.Health == 0 and humanoid:GetState() == Enum.HumanoidStateType.Dead)

-- Players: none at first; a player's character leads back to the player.
assert(#Players:GetPlayers() == 0 and Players:GetPlayerByUserId(12.9) == nil)
local player = Instance.new("Player")
player.Name = "Tester"
player.Parent = Players
assert(Players:GetPlayers()[1] == player and #Players:GetPlayers() == 1)
-- User ids are truncated toward zero.
assert(Players:GetPlayerByUserId(0.9) == player and Players:GetPlayerByUserId(-0.9) == player)
assert(Players:GetPlayerByUserId(1) == nil)
ok, e = pcall(function()
	Players:GetPlayerByUserId("nobody")
end)
assert(not ok, "user id from a string")

local other = character("Other", Vector3.new(30, 3, 30))
player.Character = other
assert(Players:GetPlayerFromCharacter(other) == player)
assert(Players:GetPlayerFromCharacter(walker) == nil and Players:GetPlayerFromCharacter(nil) == nil)
assert(Players:GetPlayerFromCharacter(5) == nil)

-- The server loads characters through the character loader.
local added
player.CharacterAdded:Connect(function(model)
	added = model
end)
player:LoadCharacter()
assert(added ~= nil and player.Character == added and added ~= other)
assert(Players:GetPlayerFromCharacter(added) == player and Players:GetPlayerFromCharacter(other) == nil)
assert(added:FindFirstChildOfClass("Humanoid") ~= nil)

-- Client-only and kick rules seen from the server.
ok, e = pcall(function()
	player:GetMouse()
end)
assert(not ok and string.find(e, "GetMouse can only be called from a LocalScript", 1, true), e)
player:Kick("bye")
print("humanoid ok")
