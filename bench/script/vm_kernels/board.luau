-- A bit-packed board game: move generation for a 6x5 board packed into one 32-bit word per side.
local band, bor, bnot, lshift, rshift = bit32.band, bit32.bor, bit32.bnot, bit32.lshift, bit32.rshift
local btest = bit32.btest
local WIDTH, HEIGHT = 6, 5
local CELLS = WIDTH * HEIGHT
local FULL = 2 ^ CELLS - 1
local NOT_LEFT, NOT_RIGHT = 0, 0
for row = 0, HEIGHT - 1 do
	for column = 0, WIDTH - 1 do
		local bit = lshift(1, row * WIDTH + column)
		if column ~= 0 then
			NOT_LEFT = bor(NOT_LEFT, bit)
		end
		if column ~= WIDTH - 1 then
			NOT_RIGHT = bor(NOT_RIGHT, bit)
		end
	end
end

-- Moves: a piece steps to an empty neighbour (left, right, up, down).
local function moves(mine, theirs)
	local list = {}
	local empty = band(bnot(bor(mine, theirs)), FULL)
	for from = 0, CELLS - 1 do
		local bit = lshift(1, from)
		if btest(mine, bit) then
			if btest(NOT_LEFT, bit) and btest(empty, rshift(bit, 1)) then
				table.insert(list, from * 64 + from - 1)
			end
			if btest(NOT_RIGHT, bit) and btest(empty, lshift(bit, 1)) then
				table.insert(list, from * 64 + from + 1)
			end
			if from >= WIDTH and btest(empty, rshift(bit, WIDTH)) then
				table.insert(list, from * 64 + from - WIDTH)
			end
			if from < CELLS - WIDTH and btest(empty, lshift(bit, WIDTH)) then
				table.insert(list, from * 64 + from + WIDTH)
			end
		end
	end
	return list
end

local function play(mine, move)
	local from, to = math.floor(move / 64), move % 64
	return bor(band(mine, bnot(lshift(1, from))), lshift(1, to))
end

local function perft(mine, theirs, depth)
	if depth == 0 then
		return 1
	end
	local total = 0
	local list = moves(mine, theirs)
	for i = 1, #list do
		total = total + perft(theirs, play(mine, list[i]), depth - 1)
	end
	return total
end

local white, black = 0, 0
for column = 0, WIDTH - 1 do
	white = bor(white, lshift(1, column))
	black = bor(black, lshift(1, (HEIGHT - 1) * WIDTH + column))
end
local nodes = perft(white, black, 5)
assert(nodes > 10000)
