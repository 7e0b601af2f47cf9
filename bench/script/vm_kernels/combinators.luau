-- Fixed-point combinators: closures calling closures.
local function Y(f)
	return (function(x)
		return x(x)
	end)(function(x)
		return f(function(...)
			return x(x)(...)
		end)
	end)
end

local factorial = Y(function(self)
	return function(n)
		if n <= 1 then
			return 1
		end
		return n * self(n - 1)
	end
end)

local fibonacci = Y(function(self)
	return function(n)
		if n < 2 then
			return n
		end
		return self(n - 1) + self(n - 2)
	end
end)

local function compose(f, g)
	return function(x)
		return f(g(x))
	end
end

local function curry(f)
	return function(a)
		return function(b)
			return f(a, b)
		end
	end
end

local total = 0
for i = 1, 2000 do
	total = total + factorial(i % 20)
end
assert(total > 0)
assert(fibonacci(20) == 6765)

local add = curry(function(a, b)
	return a + b
end)
local inc = add(1)
local double = function(x)
	return x * 2
end
local f = compose(inc, double)
local sum = 0
for i = 1, 200000 do
	sum = sum + f(i) + add(i)(1)
end
assert(sum > 0)
