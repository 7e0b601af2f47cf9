-- String building: buffers, concatenation, formatting, splitting.
local parts = {}
for i = 1, 50000 do
	parts[#parts + 1] = "item" .. i
end
local joined = table.concat(parts, ",")
assert(#joined > 400000)

local line = ""
for i = 1, 2000 do
	line = line .. string.format("%d:%s;", i, tostring(i * 0.5))
end
assert(#line > 10000)

local count = 0
for word in joined:gmatch("[^,]+") do
	if word:sub(-1) == "7" then
		count = count + 1
	end
end
assert(count == 5000)
local upper = 0
for i = 1, 20000 do
	upper = upper + #(("name" .. i):upper():rep(2))
end
assert(upper > 0)
