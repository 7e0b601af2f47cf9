--!strict
type Pair<T, U...> = { first: T, rest: (U...) -> () }
export type Fn = (number, ...string) -> ...any
local function f<T>(x: T, ...: number): (T, number)
	local n = 0
	for i, v in ipairs({ ... }) do
		if v ~= v then continue end
		n += v
	end
	return x :: any, n
end
local a, b = f("s", 1, 2, 0/0)
local s = `{a} {b + 1} \u{48} {if b > 2 then "big" elseif b < 0 then "neg" else "small"}`
local t = { [1] = 1, 2, x = 3, "four"; }
t.x //= 2; t[1] ..= "!"; t.y = 4; t.y ^= 0.5
repeat local r = #t until r > 0
while false do break end
local g = function(...) return ..., ... end
print(s, t.x, g(1, 2), 0b1010_1010, 0xFF_FF, 1_000.5e-2, [[long
string]], [==[ ]] ]==])
