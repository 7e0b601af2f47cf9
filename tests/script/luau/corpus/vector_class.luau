-- A small 2D vector class with operators, used by the path follower.
local Vec2 = {}
Vec2.__index = Vec2

type Vec2 = typeof(setmetatable({} :: { x: number, y: number }, Vec2))

function Vec2.new(x: number?, y: number?): Vec2
	return setmetatable({ x = x or 0, y = y or 0 }, Vec2)
end

function Vec2.__add(a: Vec2, b: Vec2): Vec2
	return Vec2.new(a.x + b.x, a.y + b.y)
end

function Vec2.__sub(a: Vec2, b: Vec2): Vec2
	return Vec2.new(a.x - b.x, a.y - b.y)
end

function Vec2.__mul(a: Vec2 | number, b: Vec2 | number): Vec2
	if type(a) == "number" then
		return Vec2.new(a * (b :: Vec2).x, a * (b :: Vec2).y)
	elseif type(b) == "number" then
		return Vec2.new((a :: Vec2).x * b, (a :: Vec2).y * b)
	else
		return Vec2.new((a :: Vec2).x * (b :: Vec2).x, (a :: Vec2).y * (b :: Vec2).y)
	end
end

function Vec2.__unm(a: Vec2): Vec2
	return Vec2.new(-a.x, -a.y)
end

function Vec2.__eq(a: Vec2, b: Vec2): boolean
	return a.x == b.x and a.y == b.y
end

function Vec2.__tostring(v: Vec2): string
	return `({v.x}, {v.y})`
end

function Vec2:length(): number
	return math.sqrt(self.x ^ 2 + self.y ^ 2)
end

function Vec2:normalized(): Vec2
	local len = self:length()
	if len < 1e-6 then
		return Vec2.new()
	end
	return Vec2.new(self.x / len, self.y / len)
end

function Vec2:dot(other: Vec2): number
	return self.x * other.x + self.y * other.y
end

function Vec2:floorDiv(step: number): Vec2
	return Vec2.new(self.x // step, self.y // step)
end

local Path = {}
Path.__index = Path

function Path.new(points: {Vec2})
	local self = setmetatable({}, Path)
	self.points = points
	self.index = 1
	return self
end

function Path:next(position: Vec2, reach: number): Vec2?
	local target = self.points[self.index]
	while target and (target - position):length() <= reach do
		self.index += 1
		target = self.points[self.index]
	end
	return target
end

local p = Path.new({ Vec2.new(0, 0), Vec2.new(10, 0), Vec2.new(10, 10) })
local here = Vec2.new(9.5, 0.2)
local goal = p:next(here, 1)
print(tostring(goal), -(-here):length(), 2 ^ 3 ^ 2, -2 ^ 2, not nil == true)
print(1 + 2 * 3 - 4 / 2 % 3, "a" .. "b" .. "c" == "abc", 7 // 2, #"four")
return { Vec2 = Vec2, Path = Path }
