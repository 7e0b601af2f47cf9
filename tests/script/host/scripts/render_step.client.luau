-- Render-step bindings run every frame by priority, then stop once unbound.
local RunService = game:GetService("RunService")
assert(RunService:IsClient() and not RunService:IsServer())
local order = {}
local frames = 0
RunService:BindToRenderStep("camera", 200, function(dt)
	assert(type(dt) == "number" and dt > 0)
	table.insert(order, "camera")
	frames += 1
end)
RunService:BindToRenderStep("input", 100, function()
	table.insert(order, "input")
end)
RunService.RenderStepped:Connect(function()
	table.insert(order, "stepped")
end)
task.wait(0.1)
assert(frames >= 3, "bindings ran " .. frames .. " times")
assert(order[1] == "input" and order[2] == "camera" and order[3] == "stepped", table.concat(order, ","))
RunService:UnbindFromRenderStep("camera")
RunService:UnbindFromRenderStep("input")
local seen = frames
task.wait(0.1)
assert(frames == seen, "an unbound binding ran")
print("render step ok")
