-- Every statement and expression form, written the way scripts use them.
local a, b, c = 1, 2
local d: number, e: string = 3, "e"
local t = { 1, 2, 3; x = 1, ["y"] = 2, [3 + 1] = "four", nested = { deep = { deeper = true } }, }
local s1 = 'single \'quoted\' string'
local s2 = "escapes: \a\b\f\n\r\t\v\\\"\'"
local s3 = "hex \x41\x42 decimal \65\066\0677 unicode \u{48}\u{20AC}\u{1F600}"
local s4 = "line one \z
            continues here"
local s5 = "backslash newline \
next line"
local long1 = [[
first line
second line]]
local long2 = [==[contains ]] and ]=] inside]==]
local i1 = `plain`
local i2 = `value: {a + 1} and {t.x}`
local i3 = `escaped \{braces\} and \` backtick {`nested {b}`}`
local i4 = `table {#{1, 2, 3}} items`
local n1, n2, n3, n4 = 0xFF, 0XAB_CD, 0b1111_0000, 0B1
local n5, n6, n7, n8 = 1_000_000, 3.14159, 6.02e23, 1e-3
local n9, n10 = 0.5e+2, 12.
local longComment = true --[==[ a
long comment ]] still ]==]

-- assignments
a = 1
a, b = b, a
t.x, t["y"], t[1] = 10, 20, 30
a += 1; b -= 1
c = (c or 0) * 2
c *= 2
c /= 2
c //= 1
c %= 7
c ^= 2
e ..= "!"

-- calls of every shape
print("hi")
print "hi"
print [[hi]]
print { 1, 2 }
t.nested.deep.deeper = not t.nested.deep.deeper
string.format("%d", 5):upper():lower()
local obj = { method = function(self, x) return x end }
obj:method(1)
obj:method "s"
obj:method { 1 }
;(print)("parenthesized call")
local f = function(...) return select("#", ...) end
local g = function(x, y, ...): number return x + y end

-- control flow
if a then
elseif b then
	print(b)
elseif c then
else
	print("else")
end
if a > b and b >= c or not (a ~= c) and a <= b and a < c and a == a then end
while a < 10 do a += 1 end
repeat local z = a; a -= 1 until z < 5
for i = 1, 10 do end
for i = 10, 1, -2 do print(i) end
for k, v in pairs(t) do end
for k in next, t do end
for _, v in t do
	if v == 1 then continue end
	if v == 2 then break end
end
do
	local scoped = 1
	do local inner = scoped end
end
local x = if a then 1 else 2
local y = if a then 1 elseif b then 2 else 3
local z = (if a then "a" else "b") .. "!"
local v = ...
local w = { ... }
local len = #t + -a - - b
local cat = "a" .. 1 .. 2
local prec = 1 + 2 * 3 ^ 4 ^ 5 // 6 % 7 - 8 / 9
local cmp = a < b == (b < c)
local neg = - - -a
local function fact(n: number): number
	if n <= 1 then return 1 end
	return n * fact(n - 1)
end
function t.nested.method(self) end
function t.nested:method2() return self end
function globalFunction(p1, p2) return p1, p2 end
@native
function fastPath(n: number)
	local acc = 0
	for i = 1, n do acc += i end
	return acc
end
@checked @native local function checkedLocal() end
@[deprecated, native] function oldThing() end
@[deprecated { use = "newThing", reason = "slow" }] local function older() end
local anon = @native function() end
return a, b, c, d, e
