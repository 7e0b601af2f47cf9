-- Base64 encoding and decoding with string.byte and string.char.
local byte, char = string.byte, string.char
local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local encodeTable, decodeTable = {}, {}
for i = 1, 64 do
	encodeTable[i - 1] = byte(alphabet, i)
	decodeTable[byte(alphabet, i)] = i - 1
end

local function encode(data)
	local out = {}
	local n = 0
	for i = 1, #data - 2, 3 do
		local a, b, c = byte(data, i, i + 2)
		local v = a * 65536 + b * 256 + c
		n = n + 1
		out[n] = char(encodeTable[math.floor(v / 262144)], encodeTable[math.floor(v / 4096) % 64],
			encodeTable[math.floor(v / 64) % 64], encodeTable[v % 64])
	end
	local rest = #data % 3
	if rest > 0 then
		local a, b = byte(data, #data - rest + 1, #data)
		local v = a * 65536 + (b or 0) * 256
		n = n + 1
		out[n] = char(encodeTable[math.floor(v / 262144)], encodeTable[math.floor(v / 4096) % 64])
			.. (rest == 2 and char(encodeTable[math.floor(v / 64) % 64]) or "=") .. "="
	end
	return table.concat(out)
end

local function decode(text)
	local out = {}
	local n = 0
	for i = 1, #text, 4 do
		local a, b, c, d = byte(text, i, i + 3)
		local v = decodeTable[a] * 262144 + decodeTable[b] * 4096 + (decodeTable[c] or 0) * 64 + (decodeTable[d] or 0)
		n = n + 1
		if d == 61 then
			out[n] = c == 61 and char(math.floor(v / 65536)) or char(math.floor(v / 65536), math.floor(v / 256) % 256)
		else
			out[n] = char(math.floor(v / 65536), math.floor(v / 256) % 256, v % 256)
		end
	end
	return table.concat(out)
end

assert(encode("Man") == "TWFu" and encode("Ma") == "TWE=" and encode("M") == "TQ==")
local parts = {}
for i = 1, 20000 do
	parts[i] = char(i % 256, (i * 7) % 256, (i * 13) % 256)
end
local data = table.concat(parts)
for _ = 1, 5 do
	local encoded = encode(data)
	assert(decode(encoded) == data)
end
