-- CameraScript: a camera that follows the player's character. Hold the right mouse button and
-- move the mouse to orbit; turn the wheel to zoom. A game that sets the camera's CameraType to
-- anything but Custom takes the camera over.

local RunService = game:GetService("RunService")
local UserInputService = game:GetService("UserInputService")

local Character = require(script.Character)

local MIN_DISTANCE = 4
local MAX_DISTANCE = 80
local MAX_PITCH = math.rad(80)
local RADIANS_PER_PIXEL = math.rad(0.4)
local ZOOM_PER_NOTCH = 0.85 -- each wheel notch towards the screen scales the distance by this
local FOCUS_OFFSET = Vector3.new(0, 1.5, 0) -- from the root part to about the character's eyes
local CUSTOM = Enum.CameraType.Custom

local player = Character.owner(script)
local camera = workspace.CurrentCamera
local rootPart: BasePart? = nil
local yaw = 0
local pitch = math.rad(-20)
local distance = 14
local orbit: CFrame -- the camera seen from the focus point
local orbiting = false

local function updateOrbit()
	orbit = CFrame.Angles(0, yaw, 0) * CFrame.Angles(pitch, 0, 0) * CFrame.new(0, 0, distance)
end
updateOrbit()

workspace:GetPropertyChangedSignal("CurrentCamera"):Connect(function()
	camera = workspace.CurrentCamera
end)

Character.follow(player, function(character, humanoid)
	rootPart = humanoid.RootPart or character:FindFirstChild("Head")
	camera.CameraSubject = humanoid
end, function()
	rootPart = nil
end)

UserInputService.InputBegan:Connect(function(input, gameProcessed)
	if not gameProcessed and input.UserInputType == Enum.UserInputType.MouseButton2 then
		orbiting = true
		UserInputService.MouseBehavior = Enum.MouseBehavior.LockCurrentPosition
	end
end)

UserInputService.InputEnded:Connect(function(input)
	if input.UserInputType == Enum.UserInputType.MouseButton2 and orbiting then
		orbiting = false
		UserInputService.MouseBehavior = Enum.MouseBehavior.Default
	end
end)

UserInputService.InputChanged:Connect(function(input, gameProcessed)
	if input.UserInputType == Enum.UserInputType.MouseMovement then
		if orbiting then
			yaw -= input.Delta.X * RADIANS_PER_PIXEL
			pitch = math.clamp(pitch - input.Delta.Y * RADIANS_PER_PIXEL, -MAX_PITCH, MAX_PITCH)
			updateOrbit()
		end
	elseif input.UserInputType == Enum.UserInputType.MouseWheel and not gameProcessed then
		distance = math.clamp(distance * ZOOM_PER_NOTCH ^ input.Position.Z, MIN_DISTANCE, MAX_DISTANCE)
		updateOrbit()
	end
end)

-- Every frame, after the controls: the camera orbits the point above the root part.
RunService:BindToRenderStep("CameraScript", 200, function()
	if rootPart == nil or camera.CameraType ~= CUSTOM then
		return
	end
	local focus = CFrame.new(rootPart.Position + FOCUS_OFFSET)
	camera.CFrame = focus * orbit
	camera.Focus = focus
end)
