-- Turns the blue bar, cycles the beacon's colour and drops a new ball every few seconds.
local workspace = game:GetService("Workspace")
local spinner = workspace:FindFirstChild("Spinner")
local beacon = workspace:FindFirstChild("Beacon")
local light = beacon:FindFirstChildOfClass("PointLight")
local centre = spinner.CFrame

print("Sample place running")

local dropped = {}
local angle, hue, untilDrop = 0, 0, 0
while true do
	local step = task.wait(1 / 30)
	angle = (angle + step * 1.5) % (2 * math.pi)
	spinner.CFrame = centre * CFrame.Angles(0, angle, 0)
	hue = (hue + step * 0.1) % 1
	beacon.Color = Color3.fromHSV(hue, 0.8, 1)
	light.Color = beacon.Color

	untilDrop -= step
	if untilDrop <= 0 then
		untilDrop = 4
		local ball = Instance.new("Part")
		ball.Shape = Enum.PartType.Ball
		ball.Size = Vector3.new(2, 2, 2)
		ball.Color = Color3.fromHSV(math.random(), 0.7, 1)
		ball.Position = Vector3.new(math.random(-10, 10), 20, math.random(-20, 0))
		ball.Parent = workspace
		table.insert(dropped, ball)
		if #dropped > 8 then
			table.remove(dropped, 1):Destroy()
		end
	end
end
