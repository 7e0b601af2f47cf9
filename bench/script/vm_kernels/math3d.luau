-- 3D math: rotating, projecting and binning points with math.sin, math.cos and math.floor.
local sin, cos, floor, sqrt = math.sin, math.cos, math.floor, math.sqrt

local function rotate(x, y, z, angle)
	local c, s = cos(angle), sin(angle)
	local x1 = x * c - z * s
	local z1 = x * s + z * c
	local y1 = y * c - z1 * s
	local z2 = y * s + z1 * c
	return x1, y1, z2
end

local grid = {}
for i = 0, 64 * 64 - 1 do
	grid[i] = 0
end
local points = {}
for i = 1, 2000 do
	local t = i * 0.01
	points[i] = { sin(t) * 10, cos(t * 1.3) * 10, sin(t * 0.7) * 10 + 20 }
end
local lengths = 0
for frame = 1, 60 do
	local angle = frame * 0.05
	for i = 1, #points do
		local p = points[i]
		local x, y, z = rotate(p[1], p[2], p[3], angle)
		z = z + 30
		local sx = floor(x / z * 64 + 32)
		local sy = floor(y / z * 64 + 32)
		if sx >= 0 and sx < 64 and sy >= 0 and sy < 64 then
			local cell = sy * 64 + sx
			grid[cell] = grid[cell] + 1
		end
		lengths = lengths + sqrt(x * x + y * y + z * z)
	end
end
assert(lengths > 0)
