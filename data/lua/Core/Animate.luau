-- Animate: plays the character's idle, walk, jump and fall animations by its humanoid's state.

local AnimationSet = require(script.AnimationSet)

local character = script.Parent
local humanoid = character:WaitForChild("Humanoid")

local WALK_SPEED_AT_RATE_1 = 16 -- studs per second at which the walk plays at its own pace
local MOVING = 0.5 -- studs per second below which the character stands

local animations = AnimationSet.new(humanoid, {
	idle = "bvcore://animations/idle.json",
	walk = "bvcore://animations/walk.json",
	jump = "bvcore://animations/jump.json",
	fall = "bvcore://animations/fall.json",
})

local State = Enum.HumanoidStateType
local speed = 0

local function update(state: EnumItem)
	if state == State.Dead then
		animations:stop(0.2)
	elseif state == State.Jumping then
		animations:play("jump", 0.1)
	elseif state == State.Freefall then
		animations:play("fall", 0.3)
	elseif speed > MOVING then
		animations:play("walk", 0.2, math.clamp(speed / WALK_SPEED_AT_RATE_1, 0.3, 3))
	else
		animations:play("idle", 0.25)
	end
end

humanoid.Running:Connect(function(newSpeed)
	speed = newSpeed
	update(humanoid:GetState())
end)

humanoid.StateChanged:Connect(function(_, newState)
	update(newState)
end)

update(humanoid:GetState())
