-- A quadtree over tables of numbers: points inserted into nodes that split past a capacity, then
-- queried by rectangles; every step compares fields of tables.
local CAPACITY = 8

local function newNode(x, y, w, h)
	return { x = x, y = y, w = w, h = h, points = {}, count = 0, children = nil }
end

local function contains(node, p)
	return p.x >= node.x and p.x < node.x + node.w and p.y >= node.y and p.y < node.y + node.h
end

local function intersects(node, range)
	return not (range.x > node.x + node.w or range.x + range.w < node.x or range.y > node.y + node.h
		or range.y + range.h < node.y)
end

local insert

local function split(node)
	local hw, hh = node.w / 2, node.h / 2
	node.children = {
		newNode(node.x, node.y, hw, hh),
		newNode(node.x + hw, node.y, hw, hh),
		newNode(node.x, node.y + hh, hw, hh),
		newNode(node.x + hw, node.y + hh, hw, hh),
	}
	for i = 1, node.count do
		local p = node.points[i]
		for c = 1, 4 do
			if insert(node.children[c], p) then
				break
			end
		end
	end
	node.points = nil
	node.count = 0
end

insert = function(node, p)
	if not contains(node, p) then
		return false
	end
	if node.children == nil then
		if node.count < CAPACITY or node.w <= 1 then
			node.count = node.count + 1
			node.points[node.count] = p
			return true
		end
		split(node)
	end
	local children = node.children
	for c = 1, 4 do
		if insert(children[c], p) then
			return true
		end
	end
	return false
end

local function query(node, range, found)
	if not intersects(node, range) then
		return found
	end
	if node.children == nil then
		local points = node.points
		for i = 1, node.count do
			local p = points[i]
			if p.x >= range.x and p.x <= range.x + range.w and p.y >= range.y and p.y <= range.y + range.h then
				found = found + 1
			end
		end
		return found
	end
	for c = 1, 4 do
		found = query(node.children[c], range, found)
	end
	return found
end

local seed = 12345
local function random()
	seed = (seed * 1103515245 + 12345) % 2147483648
	return seed / 2147483648
end

local total = 0
for _ = 1, 4 do
	local root = newNode(0, 0, 1024, 1024)
	for _ = 1, 20000 do
		insert(root, { x = random() * 1024, y = random() * 1024 })
	end
	for _ = 1, 4000 do
		local range = { x = random() * 1000, y = random() * 1000, w = 24 + random() * 40, h = 24 + random() * 40 }
		total = total + query(root, range, 0)
	end
end
assert(total > 0)
