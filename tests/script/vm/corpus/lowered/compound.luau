-- Syntax that only the lowering handles: compound assignment, continue, types, interpolation,
-- if-expressions, floor division, binary and separated literals.
type Point = { x: number, y: number }

local function total(points: { Point }): number
	local sum = 0
	for _, p in ipairs(points) do
		if p.x < 0 then
			continue
		end
		sum += p.x * p.y
	end
	return sum
end

local points: { Point } = { { x = 1, y = 2 }, { x = -5, y = 9 }, { x = 3, y = 4 } }
local result = total(points)
assert(result == 14)
local label = if result > 10 then "big" else "small"
assert(`{label}:{result}` == "big:14")
assert(7 // 2 == 3 and 0b101 == 5 and 1_000 == 1000)
local counter = { n = 1 }
counter.n *= 4
counter.n -= 1
counter.n ..= "!"
assert(counter.n == "3!")
print("compound ok")
