-- Protected calls in a hot loop: calls that succeed, calls that fail, xpcall with a handler, and
-- calls that yield from inside a protected call.
local function add(a, b)
	return a + b
end
local function fail(n)
	error(n, 0)
end
local function handler(m)
	return m
end
local sum = 0
for i = 1, 3000000 do
	local ok, v = pcall(add, i, 1)
	if ok then
		sum = sum + v
	end
end
for i = 1, 1000000 do
	local ok, v = xpcall(add, handler, i, 2)
	if ok then
		sum = sum + v
	end
end
for i = 1, 20000 do
	local ok, v = pcall(fail, i)
	if not ok then
		sum = sum + v
	end
end
local co = coroutine.wrap(function()
	for i = 1, 20000 do
		pcall(coroutine.yield, i)
	end
	return 0
end)
for i = 1, 20000 do
	sum = sum + co()
end
assert(sum == 5000407020000)
