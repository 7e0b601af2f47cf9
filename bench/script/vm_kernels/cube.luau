-- A 3D cube rotated, projected and clipped each frame: the points of its subdivided faces and its
-- faces go through loops that compare coordinates (bounds, clipping, back faces, depth order) in
-- functions that read the scene's tables as upvalues and call the math library through its global.
-- The 8 corners first, then the other points of a 4 by 4 grid on each face.
local corners = {
	{ -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 },
	{ -1, -1, 1 }, { 1, -1, 1 }, { 1, 1, 1 }, { -1, 1, 1 },
}
for i = 0, 4 do
	for j = 0, 4 do
		for k = 0, 4 do
			local onFace = i == 0 or i == 4 or j == 0 or j == 4 or k == 0 or k == 4
			local corner = (i == 0 or i == 4) and (j == 0 or j == 4) and (k == 0 or k == 4)
			if onFace and not corner then
				corners[#corners + 1] = { i / 2 - 1, j / 2 - 1, k / 2 - 1 }
			end
		end
	end
end
local faces = {
	{ 1, 2, 3, 4 }, { 5, 8, 7, 6 }, { 1, 5, 6, 2 },
	{ 2, 6, 7, 3 }, { 3, 7, 8, 4 }, { 4, 8, 5, 1 },
}
local screen = { width = 320, height = 240, near = 0.1 }
local projected = {}
for i = 1, #corners do
	projected[i] = { x = 0, y = 0, z = 0 }
end
local box = { minX = 0, minY = 0, maxX = 0, maxY = 0 }
local order, depth = {}, {}
local stats = { drawn = 0, clipped = 0, pixels = 0 }

local function project(ax, ay, az, distance)
	local sx, cx, sy, cy = math.sin(ax), math.cos(ax), math.sin(ay), math.cos(ay)
	local sz, cz = math.sin(az), math.cos(az)
	box.minX, box.minY, box.maxX, box.maxY = screen.width, screen.height, 0, 0
	for i = 1, #corners do
		local c = corners[i]
		local x, y, z = c[1], c[2], c[3]
		y, z = y * cx - z * sx, y * sx + z * cx
		x, z = x * cy + z * sy, z * cy - x * sy
		x, y = x * cz - y * sz, x * sz + y * cz
		z = z + distance
		if z < screen.near then
			z = screen.near
		end
		local p = projected[i]
		p.x = screen.width / 2 + x / z * 200
		p.y = screen.height / 2 - y / z * 200
		p.z = z
		if p.x < box.minX then
			box.minX = p.x
		end
		if p.x > box.maxX then
			box.maxX = p.x
		end
		if p.y < box.minY then
			box.minY = p.y
		end
		if p.y > box.maxY then
			box.maxY = p.y
		end
	end
	if box.minX < 0 or box.maxX > screen.width or box.minY < 0 or box.maxY > screen.height then
		stats.clipped = stats.clipped + 1
	end
end

local function sortFaces()
	local visible = 0
	for f = 1, 6 do
		local face = faces[f]
		local a, b, c = projected[face[1]], projected[face[2]], projected[face[3]]
		local cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)
		if cross < 0 then
			visible = visible + 1
			order[visible] = f
			local d = 0
			for k = 1, 4 do
				local z = projected[face[k]].z
				if z > d then
					d = z
				end
			end
			depth[f] = d
		end
	end
	for i = 2, visible do
		local f = order[i]
		local j = i - 1
		while j >= 1 and depth[order[j]] < depth[f] do
			order[j + 1] = order[j]
			j = j - 1
		end
		order[j + 1] = f
	end
	return visible
end

for frame = 1, 60000 do
	project(frame * 0.011, frame * 0.007, frame * 0.013, 4 + math.sin(frame * 0.003) * 2.5)
	stats.drawn = stats.drawn + sortFaces()
	local w, h = box.maxX - box.minX, box.maxY - box.minY
	if w > 0 and h > 0 then
		stats.pixels = stats.pixels + w * h
	end
end
assert(stats.drawn > 0 and stats.pixels > 0)
