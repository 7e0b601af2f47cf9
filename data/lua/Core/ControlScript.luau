-- ControlScript: walks and jumps the player's character from the keyboard.
-- W A S D or the arrow keys walk relative to the camera; Space jumps (held, it jumps again on
-- landing). Keys a GUI or the HUD has taken never reach these handlers.

local RunService = game:GetService("RunService")
local UserInputService = game:GetService("UserInputService")

local Character = require(script.Character)
local MovementKeys = require(script.MovementKeys)

local player = Character.owner(script)
local humanoid: Humanoid? = nil
local held: { [EnumItem]: Vector3 } = {} -- the walk keys down, with their directions
local move = Vector3.zero -- the sum of their directions
local moving = false -- whether the last request made was a walk
local jumpHeld = false

Character.follow(player, function(_, newHumanoid)
	humanoid = newHumanoid
	moving = false
end, function()
	humanoid = nil
end)

-- The walk request changes only with the keys, so it is summed here rather than every frame.
local function updateMove()
	move = Vector3.zero
	for _, direction in pairs(held) do
		move += direction
	end
end

UserInputService.InputBegan:Connect(function(input, gameProcessed)
	if gameProcessed then
		return
	end
	local direction = MovementKeys.directions[input.KeyCode]
	if direction then
		held[input.KeyCode] = direction
		updateMove()
	elseif MovementKeys.jump[input.KeyCode] then
		jumpHeld = true
	end
end)

UserInputService.InputEnded:Connect(function(input)
	if held[input.KeyCode] then
		held[input.KeyCode] = nil
		updateMove()
	elseif MovementKeys.jump[input.KeyCode] then
		jumpHeld = false
	end
end)

-- Every frame, before the camera moves: the request goes in the camera's frame, so the walk
-- turns when the camera turns. Standing still needs one request only.
RunService:BindToRenderStep("ControlScript", 100, function()
	if humanoid == nil then
		return
	end
	local walking = next(held) ~= nil
	if walking or moving then
		humanoid:Move(move, true)
		moving = walking
	end
	if jumpHeld then
		humanoid.Jump = true
	end
end)
