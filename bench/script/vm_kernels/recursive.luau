-- Recursive functions and methods called through `:` that compare numbers: a binary search tree
-- built and searched recursively, and a recursive merge sort of its keys through a comparer object.
local Tree = {}
Tree.__index = Tree

function Tree.new()
	return setmetatable({ root = nil, size = 0 }, Tree)
end

local function insertNode(node, key)
	if node == nil then
		return { key = key, left = nil, right = nil }
	end
	if key < node.key then
		node.left = insertNode(node.left, key)
	elseif key > node.key then
		node.right = insertNode(node.right, key)
	end
	return node
end

function Tree:insert(key)
	self.root = insertNode(self.root, key)
	self.size = self.size + 1
end

function Tree:contains(key)
	local node = self.root
	while node ~= nil do
		if key < node.key then
			node = node.left
		elseif key > node.key then
			node = node.right
		else
			return true
		end
	end
	return false
end

local function countBetween(node, low, high)
	if node == nil then
		return 0
	end
	if node.key < low then
		return countBetween(node.right, low, high)
	end
	if node.key > high then
		return countBetween(node.left, low, high)
	end
	return 1 + countBetween(node.left, low, high) + countBetween(node.right, low, high)
end

local Comparer = {}
Comparer.__index = Comparer

function Comparer.new(descending)
	return setmetatable({ descending = descending, compared = 0 }, Comparer)
end

function Comparer:before(a, b)
	self.compared = self.compared + 1
	if self.descending then
		return a > b
	end
	return a < b
end

local function mergeSort(list, low, high, comparer, scratch)
	if high - low < 1 then
		return
	end
	local middle = math.floor((low + high) / 2)
	mergeSort(list, low, middle, comparer, scratch)
	mergeSort(list, middle + 1, high, comparer, scratch)
	local i, j, k = low, middle + 1, low
	while i <= middle and j <= high do
		if comparer:before(list[j], list[i]) then
			scratch[k] = list[j]
			j = j + 1
		else
			scratch[k] = list[i]
			i = i + 1
		end
		k = k + 1
	end
	while i <= middle do
		scratch[k] = list[i]
		i = i + 1
		k = k + 1
	end
	while j <= high do
		scratch[k] = list[j]
		j = j + 1
		k = k + 1
	end
	for m = low, high do
		list[m] = scratch[m]
	end
end

local seed = 42
local found, counted, checksum = 0, 0, 0
for round = 1, 6 do
	local tree = Tree.new()
	local keys = {}
	for i = 1, 20000 do
		seed = (seed * 16807) % 2147483647
		local key = seed % 100000
		tree:insert(key)
		keys[i] = key
	end
	for i = 1, 20000 do
		if tree:contains(i * 5) then
			found = found + 1
		end
	end
	for i = 1, 200 do
		counted = counted + countBetween(tree.root, i * 400, i * 400 + 300)
	end
	local comparer = Comparer.new(round % 2 == 0)
	mergeSort(keys, 1, #keys, comparer, {})
	checksum = checksum + keys[1] + comparer.compared
end
assert(found > 0 and counted > 0 and checksum > 0)
