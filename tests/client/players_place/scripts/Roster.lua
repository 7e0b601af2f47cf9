-- Prints the names of the players in the place, sorted, as "players Ann,Bo", at the start and
-- whenever a player comes or goes.
local Players = game:GetService("Players")

local function report(leaving)
	local names = {}
	for _, player in Players:GetPlayers() do
		if player ~= leaving then
			table.insert(names, player.Name)
		end
	end
	table.sort(names)
	print("players " .. table.concat(names, ","))
end

Players.PlayerAdded:Connect(function()
	report(nil)
end)
Players.PlayerRemoving:Connect(report)
report(nil)
