-- LocalScript: health bar, damage flashes and a small command console.
local Players = game:GetService("Players")
local TweenService = game:GetService("TweenService")
local UserInputService = game:GetService("UserInputService")

local player = Players.LocalPlayer
local gui = player:WaitForChild("PlayerGui"):WaitForChild("Hud")
local bar = gui.Health.Bar :: Frame
local label = gui.Health.Label :: TextLabel
local console = gui.Console :: TextBox

local FLASH = TweenInfo.new(0.25, Enum.EasingStyle.Quad, Enum.EasingDirection.Out)
local colors = {
	high = Color3.fromRGB(80, 220, 100),
	mid = Color3.fromRGB(240, 200, 60),
	low = Color3.fromRGB(230, 70, 60),
}

local commands: { [string]: (...string) -> string? } = {}

local function colorFor(fraction: number): Color3
	if fraction > 0.6 then
		return colors.high
	elseif fraction > 0.3 then
		return colors.mid
	end
	return colors.low
end

local function setHealth(current: number, maximum: number)
	local fraction = math.clamp(current / math.max(maximum, 1), 0, 1)
	bar.Size = UDim2.new(fraction, 0, 1, 0)
	bar.BackgroundColor3 = colorFor(fraction)
	label.Text = string.format("%d / %d", math.floor(current + 0.5), maximum)
end

local function flash()
	local overlay = gui:FindFirstChild("Flash") :: Frame?
	if not overlay then
		return
	end
	overlay.BackgroundTransparency = 0.4
	TweenService:Create(overlay, FLASH, { BackgroundTransparency = 1 }):Play()
end

local function watch(character: Model)
	local humanoid = character:WaitForChild("Humanoid") :: Humanoid
	local last = humanoid.Health
	setHealth(humanoid.Health, humanoid.MaxHealth)
	humanoid.HealthChanged:Connect(function(health)
		if health < last then
			flash()
		end
		last = health
		setHealth(health, humanoid.MaxHealth)
	end)
end

commands.echo = function(...)
	return table.concat({ ... }, " ")
end

commands.speed = function(value)
	local n = tonumber(value)
	if not n then
		return "usage: speed <number>"
	end
	local character = player.Character
	local humanoid = character and character:FindFirstChildOfClass("Humanoid")
	if humanoid then
		humanoid.WalkSpeed = math.clamp(n, 0, 100)
	end
	return nil
end

commands.help = function()
	local names = {}
	for name in pairs(commands) do
		names[#names + 1] = name
	end
	table.sort(names)
	return "commands: " .. table.concat(names, ", ")
end

local function run(line: string): string?
	local words = string.split(line, " ")
	local name = table.remove(words, 1)
	local command = name and commands[string.lower(name)]
	if command == nil then
		return `unknown command '{name or ""}'`
	end
	local ok, result = pcall(command, table.unpack(words))
	if not ok then
		warn("command failed:", result)
		return "error: " .. tostring(result)
	end
	return result
end

console.FocusLost:Connect(function(enterPressed)
	if not enterPressed then
		return
	end
	local reply = run(console.Text)
	console.Text = ""
	if reply then
		print(reply)
	end
end)

UserInputService.InputBegan:Connect(function(input, processed)
	if processed then return end
	if input.KeyCode == Enum.KeyCode.Slash then
		task.defer(function()
			console:CaptureFocus()
		end)
	end
end)

if player.Character then
	watch(player.Character)
end
player.CharacterAdded:Connect(watch)
