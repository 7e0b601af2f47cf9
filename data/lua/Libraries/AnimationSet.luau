-- A set of named animations of one humanoid, of which one plays at a time.

local AnimationSet = {}
AnimationSet.__index = AnimationSet

export type AnimationSet = typeof(setmetatable(
	{} :: { tracks: { [string]: AnimationTrack }, current: AnimationTrack? },
	AnimationSet
))

-- Loads an animation track per entry of ids (name -> content id) on the humanoid's animator.
-- An animation that fails to load is reported once and then left out.
function AnimationSet.new(humanoid: Humanoid, ids: { [string]: string }): AnimationSet
	local animator = humanoid:FindFirstChildOfClass("Animator") or humanoid
	local tracks = {}
	for name, id in pairs(ids) do
		local animation = Instance.new("Animation")
		animation.Name = name
		animation.AnimationId = id
		local ok, result = pcall(function()
			return animator:LoadAnimation(animation)
		end)
		if ok then
			tracks[name] = result
		else
			warn(`Animation {name} unavailable: {result}`)
		end
	end
	return setmetatable({ tracks = tracks, current = nil }, AnimationSet)
end

-- Cross-fades to the named animation over fadeTime seconds; when it already plays, only its
-- speed changes.
function AnimationSet.play(self: AnimationSet, name: string, fadeTime: number, speed: number?)
	local track = self.tracks[name]
	if track == nil then
		return
	end
	if self.current == track then
		track:AdjustSpeed(speed or 1)
		return
	end
	if self.current then
		self.current:Stop(fadeTime)
	end
	self.current = track
	track:Play(fadeTime, 1, speed or 1)
end

-- Fades out whatever plays.
function AnimationSet.stop(self: AnimationSet, fadeTime: number)
	if self.current then
		self.current:Stop(fadeTime)
		self.current = nil
	end
end

return AnimationSet
