-- Sorting numbers and records, with and without a comparison function.
local seed = 42
local function random()
	seed = (seed * 1103515245 + 12345) % 2147483648
	return seed
end

local numbers = {}
for i = 1, 100000 do
	numbers[i] = random()
end
table.sort(numbers)
for i = 2, #numbers do
	assert(numbers[i - 1] <= numbers[i])
end

local records = {}
for i = 1, 30000 do
	records[i] = { key = random() % 1000, id = i }
end
table.sort(records, function(a, b)
	if a.key ~= b.key then
		return a.key < b.key
	end
	return a.id < b.id
end)
assert(records[1].key <= records[#records].key)
