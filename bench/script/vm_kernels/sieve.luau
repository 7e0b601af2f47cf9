-- A prime sieve as a pipeline of coroutine filters.
local function numbers(limit)
	return coroutine.wrap(function()
		for i = 2, limit do
			coroutine.yield(i)
		end
	end)
end

local function filter(prime, source)
	return coroutine.wrap(function()
		for n in source do
			if n % prime ~= 0 then
				coroutine.yield(n)
			end
		end
	end)
end

local function primes(limit)
	local found = {}
	local source = numbers(limit)
	while true do
		local p = source()
		if p == nil then
			break
		end
		found[#found + 1] = p
		source = filter(p, source)
	end
	return found
end

-- 168 filters deep: Luau refuses resumes nested past 200.
for _ = 1, 4 do
	local result = primes(1000)
	assert(#result == 168 and result[168] == 997)
end

-- A generator resumed directly.
local generator = coroutine.create(function()
	local a, b = 0, 1
	while true do
		coroutine.yield(a)
		a, b = b, (a + b) % 1000000007
	end
end)
local last = 0
for _ = 1, 100000 do
	local _, value = coroutine.resume(generator)
	last = value
end
assert(last > 0)
