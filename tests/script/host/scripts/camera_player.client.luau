-- Camera projections, and the local player's methods, from a LocalScript.
local Players = game:GetService("Players")
local camera = workspace.CurrentCamera

local function near(a, b)
	return (a - b).Magnitude < 1e-3
end

-- A known camera: at (0, 0, 10) looking down -Z, 90 degrees high, 1280 by 720 pixels.
camera.CFrame = CFrame.new(0, 0, 10)
camera.FieldOfView = 90
assert(camera.ViewportSize == Vector2.new(1280, 720))

local point, visible = camera:WorldToViewportPoint(Vector3.new(0, 0, 0))
assert(visible == true and near(point, Vector3.new(640, 360, 10)), tostring(point))
-- Half-way up the picture at depth 10 is y 5; to the right edge is x 10 * 16 / 9.
point, visible = camera:WorldToViewportPoint(Vector3.new(5, 5, 0))
assert(visible and near(point, Vector3.new(640 + 5 / (10 * 16 / 9) * 640, 180, 10)), tostring(point))
point, visible = camera:WorldToScreenPoint(Vector3.new(0, 20, 0))
assert(visible == false and near(point, Vector3.new(640, -360, 10)), tostring(point))
-- Behind the camera.
point, visible = camera:WorldToViewportPoint(Vector3.new(0, 0, 20))
assert(visible == false and point.Z < 0, tostring(point))

local ray = camera:ViewportPointToRay(640, 360)
assert(near(ray.Origin, Vector3.new(0, 0, 10)) and near(ray.Direction, Vector3.new(0, 0, -1)), tostring(ray.Direction))
ray = camera:ScreenPointToRay(1280, 0, 2)
local corner = Vector3.new(16 / 9, 1, -1).Unit
assert(near(ray.Direction, corner) and near(ray.Origin, Vector3.new(0, 0, 10) + corner * 2), tostring(ray.Origin))
-- The two projections agree.
local through = camera:ViewportPointToRay(100, 500, 7)
point = camera:WorldToViewportPoint(through.Origin)
assert(math.abs(point.X - 100) < 1e-2 and math.abs(point.Y - 500) < 1e-2, tostring(point))

local ok, e = pcall(function()
	camera:WorldToViewportPoint(5)
end)
assert(not ok and string.find(e, "Vector3", 1, true), e)
ok, e = pcall(function()
	camera:ViewportPointToRay("x", 1)
end)
assert(not ok, "ray through a string")
ok, e = pcall(function()
	camera.ViewportPointToRay(workspace, 1, 2)
end)
assert(not ok and string.find(e, "(self is not a Camera)", 1, true), e)

-- The local player has the game's mouse; the server's methods are refused.
local me = Players.LocalPlayer
local mouse = me:GetMouse()
assert(mouse ~= nil and mouse.ClassName == "Mouse" and me:GetMouse() == mouse)
ok, e = pcall(function()
	me:LoadCharacter()
end)
assert(not ok and string.find(e, "LoadCharacter can only be called by the server", 1, true), e)

-- A LocalScript may kick only the local player.
local other = Instance.new("Player")
other.Parent = Players
ok, e = pcall(function()
	other:Kick("go away")
end)
assert(not ok and string.find(e, "Cannot kick a non-local Player from a LocalScript", 1, true), e)
print("camera and player ok")
me:Kick()
