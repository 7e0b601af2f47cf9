-- Following a player's character across respawns.

local Character = {}

-- Calls onCharacter(character, humanoid) for the player's current character, if any, and for
-- every character the player gets later, and onRemoving(character), when given, as each one
-- goes away.
function Character.follow(player: Player, onCharacter: (Model, Humanoid) -> (), onRemoving: ((Model) -> ())?)
	local function added(character: Model)
		local humanoid = character:FindFirstChildOfClass("Humanoid") or character:WaitForChild("Humanoid")
		onCharacter(character, humanoid)
	end
	player.CharacterAdded:Connect(added)
	if onRemoving then
		player.CharacterRemoving:Connect(onRemoving)
	end
	if player.Character then
		task.spawn(added, player.Character)
	end
end

-- The player that a core script belongs to: the Player above the script, else the local player.
function Character.owner(script: Instance): Player
	return script:FindFirstAncestorOfClass("Player") or game:GetService("Players").LocalPlayer
end

return Character
