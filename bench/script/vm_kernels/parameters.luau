-- Numeric functions that compare their parameters with each other and assign them numbers: a
-- subtractive greatest common divisor and a binary search over a sorted array.
local function gcd(a, b)
	while a ~= b do
		if a > b then
			a = a - b
		else
			b = b - a
		end
	end
	return a
end

local function search(list, value, lo, hi)
	while lo < hi do
		local mid = lo + (hi - lo - (hi - lo) % 2) / 2
		if list[mid] < value then
			lo = mid + 1
		else
			hi = mid
		end
	end
	return lo
end

local total = 0
for i = 1, 200 do
	for j = 1, 200 do
		total = total + gcd(i, j)
	end
end
local list = {}
for i = 1, 4096 do
	list[i] = i * 3
end
for round = 1, 40 do
	for v = 1, 4096 * 3, 5 do
		total = total + search(list, v + round % 3, 1, 4096)
	end
end
assert(total > 0)
