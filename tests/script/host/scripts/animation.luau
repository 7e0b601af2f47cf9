-- Animations loaded and played by a script move a character's joint through the animator and the
-- joint solver.
local floor = Instance.new("Part")
floor.Anchored = true
floor.Size = Vector3.new(50, 2, 50)
floor.Position = Vector3.new(0, -1, 0)
floor.Parent = workspace

local model = Instance.new("Model")
local root = Instance.new("Part")
root.Name = "HumanoidRootPart"
root.Size = Vector3.new(2, 2, 1)
root.Position = Vector3.new(0, 3, 0)
root.Parent = model
local head = Instance.new("Part")
head.Name = "Head"
head.Size = Vector3.new(1, 1, 1)
head.Parent = model
local neck = Instance.new("Motor6D")
neck.Name = "Neck"
neck.Part0 = root
neck.Part1 = head
neck.C0 = CFrame.new(0, 1.5, 0)
neck.Parent = root
local humanoid = Instance.new("Humanoid")
humanoid.Parent = model
model.Parent = workspace

local function near(a, b)
	return (a - b).Magnitude < 1e-3
end
local function frames(n)
	for _ = 1, n do
		task.wait()
	end
end
local function headOffset()
	return root.CFrame:ToObjectSpace(head.CFrame).Position
end

frames(2)
assert(near(headOffset(), Vector3.new(0, 1.5, 0)), tostring(headOffset()))

testAsset(
	"anims/lean.json",
	[[{"length": 1, "looped": true, "keyframes": [
		{"time": 0, "poses": {"Head": {"position": [0, 0, 2]}}},
		{"time": 1, "poses": {"Head": {"position": [0, 0, 2]}}}]}]]
)
local lean = Instance.new("Animation")
lean.Name = "Lean"
lean.AnimationId = "bvasset://anims/lean.json"

-- Nothing plays yet, and asking creates no Animator.
assert(#humanoid:GetPlayingAnimationTracks() == 0 and humanoid:FindFirstChildOfClass("Animator") == nil)

-- The first load makes the Animator; a second one reuses it.
local track = humanoid:LoadAnimation(lean)
local animator = humanoid:FindFirstChildOfClass("Animator")
assert(animator ~= nil and animator.Parent == humanoid)
assert(track.ClassName == "AnimationTrack" and track.Name == "Lean" and track.Animation == lean)
local again = humanoid:LoadAnimation(lean)
assert(again ~= track and #humanoid:GetChildren() == 1)
assert(animator:LoadAnimation(lean) ~= track)

-- Play with its defaults: fade 0.1, weight 1, speed 1.
track:Play()
assert(track.IsPlaying and track.WeightTarget == 1 and track.Speed == 1)
local playing = humanoid:GetPlayingAnimationTracks()
assert(#playing == 1 and playing[1] == track and animator:GetPlayingAnimationTracks()[1] == track)
-- One frame into the fade of 0.1 s the weight is a sixth of the way.
frames(1)
assert(math.abs(track.WeightCurrent - (1 / 60) / 0.1) < 1e-6, tostring(track.WeightCurrent))
frames(20)
assert(track.WeightCurrent == 1, tostring(track.WeightCurrent))
assert(near(neck.Transform.Position, Vector3.new(0, 0, 2)), tostring(neck.Transform.Position))
assert(near(headOffset(), Vector3.new(0, 1.5, 2)), tostring(headOffset()))

-- Halfway weight leaves the joint halfway.
track:AdjustWeight(0.5, 0)
assert(track.WeightTarget == 0.5)
frames(2)
assert(near(neck.Transform.Position, Vector3.new(0, 0, 1)), tostring(neck.Transform.Position))
track:AdjustSpeed(2)
assert(track.Speed == 2)
track:AdjustSpeed()
assert(track.Speed == 1)

-- Stop fades back to the rest pose and the track ends.
local ended = false
track.Ended:Connect(function()
	ended = true
end)
track:Stop(0)
assert(not track.IsPlaying)
frames(2)
assert(ended and #humanoid:GetPlayingAnimationTracks() == 0)
assert(near(headOffset(), Vector3.new(0, 1.5, 0)), tostring(headOffset()))

-- Errors: not an Animation (before any Animator is looked for), a missing document.
local bare = Instance.new("Humanoid")
bare.Parent = workspace
local ok, e = pcall(function()
	bare:LoadAnimation(workspace)
end)
assert(not ok and string.find(e, "Animation", 1, true) and bare:FindFirstChildOfClass("Animator") == nil, e)
local missing = Instance.new("Animation")
missing.AnimationId = "bvasset://anims/none.json"
ok, e = pcall(function()
	bare:LoadAnimation(missing)
end)
assert(not ok and string.find(e, 'Failed to load animation "bvasset://anims/none.json"', 1, true), e)
-- The Animator made for the failed load stays.
assert(bare:FindFirstChildOfClass("Animator") ~= nil)
-- Out of the game there is nothing to load from.
local away = Instance.new("Humanoid")
ok, e = pcall(function()
	away:LoadAnimation(lean)
end)
assert(not ok and string.find(e, "Animator must be in the DataModel to load animations", 1, true), e)
ok, e = pcall(function()
	track.Play(humanoid)
end)
assert(not ok and string.find(e, "(self is not a AnimationTrack)", 1, true), e)
print("animation ok")
