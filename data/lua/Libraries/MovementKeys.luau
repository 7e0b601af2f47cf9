--!strict
-- The keyboard layout of the character controls. The HUD keeps "/", Tab and Escape for
-- itself, so the controls use only keys it leaves free.

local MovementKeys = {}

-- Walk directions in the camera's frame: -Z is where the camera looks, +X is its right.
MovementKeys.directions = {
	[Enum.KeyCode.W] = Vector3.new(0, 0, -1),
	[Enum.KeyCode.Up] = Vector3.new(0, 0, -1),
	[Enum.KeyCode.S] = Vector3.new(0, 0, 1),
	[Enum.KeyCode.Down] = Vector3.new(0, 0, 1),
	[Enum.KeyCode.A] = Vector3.new(-1, 0, 0),
	[Enum.KeyCode.Left] = Vector3.new(-1, 0, 0),
	[Enum.KeyCode.D] = Vector3.new(1, 0, 0),
	[Enum.KeyCode.Right] = Vector3.new(1, 0, 0),
}

MovementKeys.jump = {
	[Enum.KeyCode.Space] = true,
}

return MovementKeys
