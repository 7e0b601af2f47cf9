-- Classes with metatables: inheritance, metamethods, method calls.
local Vector = {}
Vector.__index = Vector

function Vector.new(x, y)
	return setmetatable({ x = x, y = y }, Vector)
end

function Vector.__add(a, b)
	return Vector.new(a.x + b.x, a.y + b.y)
end

function Vector.__eq(a, b)
	return a.x == b.x and a.y == b.y
end

function Vector.__lt(a, b)
	return a:length() < b:length()
end

function Vector.__tostring(v)
	return "(" .. v.x .. ", " .. v.y .. ")"
end

function Vector:length()
	return math.sqrt(self.x * self.x + self.y * self.y)
end

local a, b = Vector.new(3, 4), Vector.new(1, 2)
assert((a + b) == Vector.new(4, 6))
assert(tostring(a + b) == "(4, 6)")
assert(a:length() == 5)
assert(b < a)
assert(getmetatable(a) == Vector)

local Animal = {}
Animal.__index = Animal
function Animal.new(name) return setmetatable({ name = name }, Animal) end
function Animal:speak() return self.name .. " makes a sound" end

local Dog = setmetatable({}, { __index = Animal })
Dog.__index = Dog
function Dog.new(name)
	local self = Animal.new(name)
	return setmetatable(self, Dog)
end
function Dog:speak() return self.name .. " barks" end

local pets = { Animal.new("Cat"), Dog.new("Rex") }
local lines = {}
for _, pet in ipairs(pets) do
	table.insert(lines, pet:speak())
end
assert(table.concat(lines, "; ") == "Cat makes a sound; Rex barks")

-- A frozen class refuses new members but keeps its metatable.
local Frozen = table.freeze(setmetatable({ kind = "frozen" }, { __index = Animal }))
assert(Frozen.speak ~= nil)
assert(not pcall(function() Frozen.extra = 1 end))
assert(getmetatable(Frozen).__index == Animal)
local copy = table.clone(Frozen)
copy.extra = 1
assert(copy.extra == 1 and not table.isfrozen(copy))
print("classes ok")
