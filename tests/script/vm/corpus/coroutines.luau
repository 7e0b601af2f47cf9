-- Coroutines: generators, pipelines, status, close, yields across pcall.
local function range(n)
	return coroutine.wrap(function()
		for i = 1, n do
			coroutine.yield(i)
		end
	end)
end

local sum = 0
for i in range(10) do
	sum = sum + i
end
assert(sum == 55)

local function filter(source, keep)
	return coroutine.wrap(function()
		for value in source do
			if keep(value) then
				coroutine.yield(value)
			end
		end
	end)
end

local evens = {}
for v in filter(range(10), function(v) return v % 2 == 0 end) do
	evens[#evens + 1] = v
end
assert(table.concat(evens, ",") == "2,4,6,8,10")

local co = coroutine.create(function(a)
	local ok, b = pcall(function()
		return coroutine.yield(a * 2)
	end)
	assert(ok)
	return b + 1
end)
assert(coroutine.status(co) == "suspended")
local ok, doubled = coroutine.resume(co, 21)
assert(ok and doubled == 42)
local ok2, result = coroutine.resume(co, 9)
assert(ok2 and result == 10)
assert(coroutine.status(co) == "dead")
assert(select(2, coroutine.resume(co)) == "cannot resume dead coroutine")

local failing = coroutine.create(function() error({ code = 7 }) end)
local fine, problem = coroutine.resume(failing)
assert(not fine and problem.code == 7)
local closed, closeError = coroutine.close(failing)
assert(closed == false and closeError.code == 7)

local parked = coroutine.create(function() coroutine.yield() end)
coroutine.resume(parked)
assert(coroutine.close(parked) == true)
assert(coroutine.status(parked) == "dead")
assert(coroutine.isyieldable())
print("coroutines ok")
