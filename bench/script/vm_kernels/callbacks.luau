-- Library functions that call back into script code in a hot loop: sorts with a comparison,
-- replacements through a function, __tostring through tostring, table.foreach, coroutines made by
-- wrap and resumed, and sorts called through pcall.
local sum = 0
local function less(a, b)
	return a < b
end
for i = 1, 20000 do
	local t = { 5, 3, 8, 1, 9, 2, 7, 4, 6, 0 }
	table.sort(t, less)
	sum = sum + t[1]
end
local function upper(c)
	return c
end
for i = 1, 20000 do
	local s = string.gsub("the quick brown fox", "%w+", upper)
	sum = sum + #s
end
local named = setmetatable({}, { __tostring = function()
	return "named"
end })
for i = 1, 200000 do
	sum = sum + #tostring(named)
end
local function add(k, v)
	sum = sum + v
end
local small = { 1, 2, 3, 4, 5 }
for i = 1, 100000 do
	table.foreach(small, add)
end
for i = 1, 50000 do
	local next = coroutine.wrap(function(a)
		local b = coroutine.yield(a + 1)
		return b + 1
	end)
	sum = sum + next(i) + next(i)
end
for i = 1, 20000 do
	local t = { 3, 1, 2 }
	pcall(table.sort, t, less)
	sum = sum + t[1]
end
assert(sum > 0)
