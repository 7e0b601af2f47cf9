-- Recursive calls. __budget() marks where the lowering puts its checks.
local function fib(n)
	__budget()
	if n < 2 then
		return n
	end
	return fib(n - 1) + fib(n - 2)
end
assert(fib(27) == 196418)
