-- Joining texts: chains of `..` over locals, fields, calls and numbers, a text grown a piece at a
-- time, and the library calls that make a text by a count or cut and search one from a position.
local names = {}
for i = 1, 2000 do
	names[i] = "name" .. i
end
local record = { kind = "item", owner = "someone" }
local function parity(i)
	return i % 2 == 0 and "even" or "odd"
end
local total = 0
for round = 1, 25 do
	for i = 1, #names do
		local name = names[i]
		local line = "<" .. name .. ":" .. record.kind .. "/" .. parity(i) .. " " .. i * 0.5 .. ">"
		total = total + #line
	end
end
local text = ""
for i = 1, 2000 do
	text = text .. names[i] .. ","
end
local counted = 0
for i = 1, 40000 do
	local piece = string.rep("ab", i % 8)
	local cut = text:sub(i % 100 + 1, i % 100 + 10)
	local at = text:find(",", i % 100 + 1, true)
	counted = counted + #piece + #cut + at
end
assert(total > 0 and counted > 0)
