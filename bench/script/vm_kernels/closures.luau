-- Closures: creation in loops, upvalues shared and updated, higher-order functions.
local function counter()
	local n = 0
	return function(step)
		n = n + step
		return n
	end
end

local total = 0
for i = 1, 200000 do
	local c = counter()
	c(i)
	total = total + c(1)
end
assert(total == 200000 * 200001 / 2 + 200000)

local function map(list, f)
	local out = {}
	for i = 1, #list do
		out[i] = f(list[i])
	end
	return out
end

local list = {}
for i = 1, 1000 do
	list[i] = i
end
local sum = 0
for round = 1, 300 do
	local scaled = map(list, function(v)
		return v * round
	end)
	sum = sum + scaled[#scaled]
end
assert(sum == 1000 * 300 * 301 / 2)
