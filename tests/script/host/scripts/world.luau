-- Raycasts, pivots, bounding boxes, mass and impulses from a script, against the physics world.
local function near(a, b, eps)
	return (a - b).Magnitude <= (eps or 1e-4)
end

local floor = Instance.new("Part")
floor.Name = "Floor"
floor.Anchored = true
floor.Size = Vector3.new(50, 2, 50)
floor.Position = Vector3.new(0, -1, 0)
floor.Parent = workspace

local wall = Instance.new("Part")
wall.Name = "Wall"
wall.Anchored = true
wall.Size = Vector3.new(10, 10, 2)
wall.Position = Vector3.new(0, 5, -10)
wall.Parent = workspace

-- Parts get their bodies at the next physics step.
task.wait()

-- A ray straight down lands on the floor's top face.
local hit = workspace:Raycast(Vector3.new(3, 10, 3), Vector3.new(0, -20, 0))
assert(hit ~= nil and hit.Instance == floor, "no floor hit")
assert(near(hit.Position, Vector3.new(3, 0, 3)), tostring(hit.Position))
assert(near(hit.Normal, Vector3.new(0, 1, 0)) and math.abs(hit.Distance - 10) < 1e-4, tostring(hit.Distance))
assert(hit.Material == Enum.Material.Plastic)
-- The direction's length is the reach.
assert(workspace:Raycast(Vector3.new(3, 10, 3), Vector3.new(0, -5, 0)) == nil)
-- Sideways into the wall, which stands in front of the floor's far edge.
hit = workspace:Raycast(Vector3.new(0, 5, 10), Vector3.new(0, 0, -40))
assert(hit and hit.Instance == wall and near(hit.Position, Vector3.new(0, 5, -9)), "wall")

-- Filters: excluding the floor leaves nothing below; including only the wall does too.
local params = RaycastParams.new()
params.FilterDescendantsInstances = { floor }
assert(workspace:Raycast(Vector3.new(3, 10, 3), Vector3.new(0, -20, 0), params) == nil)
params.FilterType = Enum.RaycastFilterType.Include
params.FilterDescendantsInstances = { wall }
assert(workspace:Raycast(Vector3.new(3, 10, 3), Vector3.new(0, -20, 0), params) == nil)
assert(workspace:Raycast(Vector3.new(0, 5, 10), Vector3.new(0, 0, -40), params).Instance == wall)
assert(workspace:Raycast(Vector3.new(3, 10, 3), Vector3.new(0, -20, 0), nil).Instance == floor)
local ok, e = pcall(function()
	workspace:Raycast(Vector3.new(3, 10, 3), Vector3.new(0, -20, 0), 5)
end)
assert(not ok and string.find(e, "RaycastParams", 1, true), e)
ok, e = pcall(function()
	workspace:Raycast(Vector3.new(3, 10, 3), "down")
end)
assert(not ok and string.find(e, "Vector3", 1, true), e)

-- The server clock is the system clock here, read as tick() reads it (os.time() reads the coarse
-- clock, which may still show the second before).
local before = tick()
local serverNow = workspace:GetServerTimeNow()
local after = tick()
assert(before <= serverNow and serverNow <= after, string.format("%.6f %.6f %.6f", before, serverNow, after))

-- A model moves rigidly onto its pivot: the primary part lands on the frame, the rest follow.
local model = Instance.new("Model")
local a = Instance.new("Part")
a.Name = "A"
a.Anchored = true
a.Size = Vector3.new(2, 2, 2)
a.Parent = model
local b = Instance.new("Part")
b.Name = "B"
b.Anchored = true
b.Size = Vector3.new(2, 2, 2)
b.Position = Vector3.new(4, 0, 0)
b.Parent = model
model.Parent = workspace
model.PrimaryPart = a
model:PivotTo(CFrame.new(10, 5, 0) * CFrame.Angles(0, math.pi / 2, 0))
assert(near(a.Position, Vector3.new(10, 5, 0)), tostring(a.Position))
assert(near(b.Position, Vector3.new(10, 5, -4)), tostring(b.Position))
assert(near(model:GetPivot().Position, Vector3.new(10, 5, 0)))
assert(near(model:GetPrimaryPartCFrame().LookVector, Vector3.new(-1, 0, 0)))

-- MoveTo keeps the pivot's rotation.
model:MoveTo(Vector3.new(1, 2, 3))
assert(a.Position == Vector3.new(1, 2, 3), tostring(a.Position))
assert(near(a.CFrame.LookVector, Vector3.new(-1, 0, 0)) and near(b.Position, Vector3.new(1, 2, -1)))

model:SetPrimaryPartCFrame(CFrame.new(0, 20, 0))
assert(near(a.Position, Vector3.new(0, 20, 0)) and near(b.Position, Vector3.new(4, 20, 0)))

-- The bounding box is in the primary part's frame and spans both parts.
local frame, size = model:GetBoundingBox()
assert(near(frame.Position, Vector3.new(2, 20, 0)) and near(size, Vector3.new(6, 2, 2)), tostring(size))
assert(near(model:GetExtentsSize(), Vector3.new(6, 2, 2)))

-- A part's pivot is its frame.
b:PivotTo(CFrame.new(7, 8, 9))
assert(b.Position == Vector3.new(7, 8, 9) and b:GetPivot().Position == Vector3.new(7, 8, 9))

-- Without a primary part the box's frame is the pivot; the primary-part methods refuse.
model.PrimaryPart = nil
ok, e = pcall(function()
	model:SetPrimaryPartCFrame("not a frame")
end)
assert(not ok and string.find(e, "Model:SetPrimaryPartCFrame() failed because no PrimaryPart has been set", 1, true), e)
ok, e = pcall(function()
	model:GetPrimaryPartCFrame()
end)
assert(not ok and string.find(e, "Model:GetPrimaryPartCFrame() failed because no PrimaryPart has been set", 1, true), e)
local pivot = model:GetPivot()
model:PivotTo(pivot + Vector3.new(0, 1, 0))
assert(near(a.Position, Vector3.new(0, 21, 0)) and near(b.Position, Vector3.new(7, 9, 9)))

-- A folder has no pivot: PivotTo does nothing, GetPivot fails.
local folder = Instance.new("Folder")
model.PivotTo(folder, CFrame.new(1, 2, 3))
ok, e = pcall(function()
	model.GetPivot(folder)
end)
assert(not ok and string.find(e, "GetPivot is not a valid member of Folder", 1, true), e)
ok, e = pcall(function()
	model.MoveTo(folder, Vector3.new())
end)
assert(not ok and string.find(e, "Expected ':' not '.' calling member function (self is not a Model)", 1, true), e)
ok, e = pcall(function()
	model.GetBoundingBox()
end)
assert(not ok and string.find(e, "Instance", 1, true), e)

-- Mass, and impulses on a free part.
assert(a:GetMass() > 0)
a.Massless = true
assert(a:GetMass() == 0)
local loose = Instance.new("Part")
loose.Size = Vector3.new(2, 2, 2)
loose.Position = Vector3.new(20, 30, 20)
loose:ApplyImpulse("ignored without a world")
loose.Parent = workspace
task.wait()
loose:ApplyImpulse(Vector3.new(loose:GetMass() * 10, 0, 0))
task.wait()
assert(loose.AssemblyLinearVelocity.X > 5, tostring(loose.AssemblyLinearVelocity))
loose:ApplyAngularImpulse(Vector3.new(0, 100, 0))
task.wait()
assert(loose.AssemblyAngularVelocity.Magnitude > 0, tostring(loose.AssemblyAngularVelocity))
ok, e = pcall(function()
	loose:ApplyImpulse("east")
end)
assert(not ok and string.find(e, "Vector3", 1, true), e)
print("world ok")
