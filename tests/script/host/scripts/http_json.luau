-- HttpService JSONEncode and JSONDecode: arrays versus objects, numbers, keys, limits and errors.
local http = game:GetService("HttpService")

local function fails(f, ...)
	local ok, e = pcall(f, ...)
	assert(not ok, "did not fail")
	return tostring(e)
end
local function failsWith(text, f, ...)
	local e = fails(f, ...)
	assert(string.find(e, text, 1, true), e)
end
local function nest(levels, inner)
	local t = inner
	for _ = 1, levels do
		t = { t }
	end
	return t
end

-- Arrays, objects and holes.
local encodes = {
	{ {}, "{}" },
	{ { 1, 2, 3 }, "[1,2,3]" },
	{ { [1] = 1, [3] = 3 }, '{"1":1,"3":3}' },
	{ { b = 1, a = { true, false } }, '{"a":[true,false],"b":1}' },
	{ { [1.5] = "x" }, '{"1.5":"x"}' },
	{ 1e15, "1000000000000000" },
	{ 8999999999999999, "8999999999999999" },
	{ -0.0, "0" },
	{ 0.1, "0.1" },
	{ 1e16, "1e+16" },
	{ 9e15, "9e+15" },
	{ 2.5, "2.5" },
	{ 0 / 0, "null" },
	{ math.huge, "null" },
	{ "a\0b", '"a"' },
	{ "é\"\\\n", '"é\\"\\\\\\n"' },
	{ "x", '"x"' },
}
for i, case in encodes do
	local got = http:JSONEncode(case[1])
	assert(got == case[2], "case " .. i .. ": " .. got)
end
assert(http:JSONEncode(nil) == "null")
failsWith("Can't convert to JSON: unsupported type no value", http.JSONEncode, http)

-- A number key and the string key of the same text give one member.
local merged = http:JSONEncode({ [1] = "n", ["1"] = "s", [2] = true })
assert(merged == '{"1":"n","2":true}' or merged == '{"1":"s","2":true}', merged)

-- Depth: 64 nested tables around a number pass, 65 fail, and a table holding itself fails.
assert(http:JSONEncode(nest(64, 1)) == string.rep("[", 64) .. "1" .. string.rep("]", 64))
failsWith("Can't convert to JSON: nesting too deep", http.JSONEncode, http, nest(65, 1))
local loop = {}
loop.self = loop
failsWith("Can't convert to JSON: nesting too deep", http.JSONEncode, http, loop)

-- Unsupported values and keys.
failsWith("Can't convert to JSON: unsupported type vector", http.JSONEncode, http, Vector3.new(1, 2, 3))
failsWith("Can't convert to JSON: unsupported type userdata", http.JSONEncode, http, workspace)
failsWith("Can't convert to JSON: unsupported type function", http.JSONEncode, http, { print })
failsWith("Can't convert to JSON: invalid key type", http.JSONEncode, http, { [true] = 1 })
failsWith("Can't convert to JSON: invalid key type", http.JSONEncode, http, { [{}] = 1 })
-- Invalid UTF-8 fails with the library's message.
failsWith("invalid UTF-8 byte", http.JSONEncode, http, { "ok", "\255" })

-- Decoding.
local array = http:JSONDecode("[1,null,3]")
assert(array[1] == 1 and array[2] == nil and array[3] == 3)
assert(next(http:JSONDecode('{"a":null}')) == nil)
local object = http:JSONDecode(' {"n": 12345678901234567890, "f": -2.5e-3, "s": "a\\u0000b", "t": true, "o": {"k": [false]}} ')
assert(object.n == 12345678901234567890 and object.f == -2.5e-3 and object.s == "a" and object.t == true)
assert(object.o.k[1] == false)
assert(http:JSONDecode('"text"') == "text" and http:JSONDecode("7") == 7 and http:JSONDecode("null") == nil)
assert(http:JSONDecode("[1]\0garbage")[1] == 1)
for _, text in { "", "[1,]", '{"a":1,}', "[1] // c", "/* c */ 1", "1 2", "{a:1}", "'x'", "[1", "nul" } do
	local e = fails(http.JSONDecode, http, text)
	assert(string.find(e, "Can't parse JSON", 1, true) and not string.find(e, "nesting", 1, true), text .. ": " .. e)
end
failsWith("Can't parse JSON", http.JSONDecode, http, '"\255"')
-- Depth: the document is depth 0, so 129 nested arrays pass and 130 fail.
local deep = http:JSONDecode(string.rep("[", 129) .. string.rep("]", 129))
for _ = 1, 128 do
	deep = deep[1]
end
assert(type(deep) == "table" and next(deep) == nil)
failsWith("Can't parse JSON: nesting too deep", http.JSONDecode, http, string.rep("[", 130) .. string.rep("]", 130))
failsWith("Can't parse JSON: nesting too deep", http.JSONDecode, http, string.rep('{"a":', 130) .. "1" .. string.rep("}", 130))
fails(http.JSONDecode, http, {})

-- Round trips.
for _, value in { { 1, "two", { three = 3, list = { 0.5, -7, true } } }, { nested = { { {} } } }, "ü€😀", -123456789 } do
	local text = http:JSONEncode(value)
	assert(http:JSONEncode(http:JSONDecode(text)) == text, text)
end

-- The methods check their object.
for _, name in { "JSONEncode", "JSONDecode", "GenerateGUID" } do
	failsWith("Expected ':' not '.' calling member function (self is not a HttpService)", http[name], workspace, "1")
end
print("http json ok")
