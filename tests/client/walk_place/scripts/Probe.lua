-- Prints where the local character stands, where the camera looks and which animations play,
-- ten times a second, as "probe x y z lookX lookZ name=weight ...".
local player = game:GetService("Players").LocalPlayer
local character = player.Character or player.CharacterAdded:Wait()
local root = character:WaitForChild("HumanoidRootPart")
local animator = character:WaitForChild("Humanoid"):WaitForChild("Animator")

while true do
	task.wait(0.1)
	local position = root.Position
	local look = workspace.CurrentCamera.CFrame.LookVector
	local line = string.format("probe %.2f %.2f %.2f %.3f %.3f", position.X, position.Y, position.Z, look.X, look.Z)
	for _, track in animator:GetPlayingAnimationTracks() do
		line ..= string.format(" %s=%.2f", track.Name, track.WeightCurrent)
	end
	print(line)
end
