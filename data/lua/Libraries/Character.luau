-- Following a player's character across respawns.

local Character = {}

-- Calls onCharacter(character, humanoid) for the player's current character, if any, and for
-- every character the player gets later. Returns the CharacterAdded connection.
function Character.follow(player: Player, onCharacter: (Model, Humanoid) -> ())
	local function added(character: Model)
		local humanoid = character:FindFirstChildOfClass("Humanoid") or character:WaitForChild("Humanoid")
		onCharacter(character, humanoid)
	end
	local connection = player.CharacterAdded:Connect(added)
	if player.Character then
		task.spawn(added, player.Character)
	end
	return connection
end

-- The player that a core script belongs to: the Player above the script, else the local player.
function Character.owner(script: Instance): Player
	return script:FindFirstAncestorOfClass("Player") or game:GetService("Players").LocalPlayer
end

return Character
