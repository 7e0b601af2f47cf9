-- ControlScript: walks and jumps the player's character from the keyboard.
-- W A S D or the arrow keys walk relative to the camera; Space jumps (held, it jumps again on
-- landing). Keys a GUI or the HUD has taken never reach these handlers.

local RunService = game:GetService("RunService")
local UserInputService = game:GetService("UserInputService")

local Character = require(script.Character)
local MovementKeys = require(script.MovementKeys)

local player = Character.owner(script)
local humanoid: Humanoid? = nil
local held: { [EnumItem]: Vector3 } = {}
local jumpHeld = false
local moving = false

Character.follow(player, function(_, newHumanoid)
	humanoid = newHumanoid
end)

UserInputService.InputBegan:Connect(function(input, gameProcessed)
	if gameProcessed then
		return
	end
	local direction = MovementKeys.directions[input.KeyCode]
	if direction then
		held[input.KeyCode] = direction
	elseif MovementKeys.jump[input.KeyCode] then
		jumpHeld = true
	end
end)

UserInputService.InputEnded:Connect(function(input)
	held[input.KeyCode] = nil
	if MovementKeys.jump[input.KeyCode] then
		jumpHeld = false
	end
end)

-- Once a frame, before the camera moves: the walk request in the camera's frame, so that
-- turning the camera turns the walk with it.
RunService:BindToRenderStep("ControlScript", 100, function()
	if humanoid == nil or humanoid.Parent == nil then
		return
	end
	local move = Vector3.zero
	for _, direction in pairs(held) do
		move += direction
	end
	if move ~= Vector3.zero or moving then
		humanoid:Move(move, true)
		moving = move ~= Vector3.zero
	end
	if jumpHeld then
		humanoid.Jump = true
	end
end)
