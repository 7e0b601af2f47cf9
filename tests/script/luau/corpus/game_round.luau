--!strict
-- Round controller: runs rounds on the server, hands out points and tracks players.
local Players = game:GetService("Players")
local ReplicatedStorage = game:GetService("ReplicatedStorage")
local RunService = game:GetService("RunService")

local ROUND_LENGTH = 120
local INTERMISSION = 15
local MIN_PLAYERS = 2

local remotes = ReplicatedStorage:WaitForChild("Remotes")
local roundChanged = remotes:WaitForChild("RoundChanged") :: RemoteEvent

local scores: {[Player]: number} = {}
local alive = {}
local roundNumber = 0

local function broadcast(state: string, timeLeft: number?)
	roundChanged:FireAllClients(state, timeLeft or 0)
end

local function countPlayers(): number
	local n = 0
	for _ in Players:GetPlayers() do
		n += 1
	end
	return n
end

local function award(player: Player, amount: number)
	scores[player] = (scores[player] or 0) + amount
	local stats = player:FindFirstChild("leaderstats")
	if stats then
		local points = stats:FindFirstChild("Points") :: IntValue?
		if points then
			points.Value += amount
		end
	end
end

local function spawnAll()
	for i, player in ipairs(Players:GetPlayers()) do
		local character = player.Character or player.CharacterAdded:Wait()
		local root = character:WaitForChild("HumanoidRootPart") :: BasePart
		local angle = (i / #Players:GetPlayers()) * math.pi * 2
		root.CFrame = CFrame.new(math.cos(angle) * 40, 10, math.sin(angle) * 40)
		alive[player] = true
	end
end

local function survivors()
	local list = {}
	for player, isAlive in pairs(alive) do
		if not isAlive then
			continue
		end
		table.insert(list, player)
	end
	return list
end

local function runRound()
	roundNumber += 1
	spawnAll()
	local started = os.clock()
	while os.clock() - started < ROUND_LENGTH do
		local left = ROUND_LENGTH - math.floor(os.clock() - started)
		broadcast(`Round {roundNumber}`, left)
		if #survivors() <= 1 then
			break
		end
		task.wait(1)
	end
	for _, player in survivors() do
		award(player, if roundNumber % 5 == 0 then 25 else 10)
	end
	table.clear(alive)
end

Players.PlayerAdded:Connect(function(player)
	local leaderstats = Instance.new("Folder")
	leaderstats.Name = "leaderstats"
	local points = Instance.new("IntValue")
	points.Name = "Points"
	points.Parent = leaderstats
	leaderstats.Parent = player
	player.CharacterAdded:Connect(function(character)
		local humanoid = character:WaitForChild("Humanoid") :: Humanoid
		humanoid.Died:Connect(function()
			alive[player] = false
		end)
	end)
end)

Players.PlayerRemoving:Connect(function(player)
	scores[player] = nil
	alive[player] = nil
end)

RunService.Heartbeat:Connect(function(dt)
	-- nothing per frame yet; keep the connection for timing checks
	local _ = dt * 60
end)

task.spawn(function()
	while true do
		repeat
			broadcast("Waiting for players")
			task.wait(1)
		until countPlayers() >= MIN_PLAYERS
		for t = INTERMISSION, 1, -1 do
			broadcast("Intermission", t)
			task.wait(1)
		end
		runRound()
	end
end)
