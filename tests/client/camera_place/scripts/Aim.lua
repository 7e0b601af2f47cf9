-- Takes the camera over and looks straight down at the baseplate, then gives it a position at
-- infinity from another thread, which fails with the error in the output. Prints "camera done"
-- and where the camera is once a few frames have been drawn after that.
local camera = workspace.CurrentCamera
camera.CameraType = Enum.CameraType.Scriptable
camera.CFrame = CFrame.lookAt(Vector3.new(0, 40, 0), Vector3.new(0, 0, 0), Vector3.new(0, 0, -1))

task.wait(0.2)
task.spawn(function()
	camera.CFrame = CFrame.new(math.huge, 0, 0)
end)
for _ = 1, 10 do
	task.wait()
end
local position = camera.CFrame.Position
print(string.format("camera done %.2f %.2f %.2f", position.X, position.Y, position.Z))
