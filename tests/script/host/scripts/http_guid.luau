-- HttpService GenerateGUID: the version-4 layout, with and without braces, never repeating.
local http = game:GetService("HttpService")
local pattern = "^%x%x%x%x%x%x%x%x%-%x%x%x%x%-4%x%x%x%-[89AB]%x%x%x%-%x%x%x%x%x%x%x%x%x%x%x%x$"

local seen = {}
for i = 1, 200 do
	local braced = { http:GenerateGUID(), http:GenerateGUID(true), http:GenerateGUID(nil), http:GenerateGUID(1) }
	for _, guid in braced do
		assert(#guid == 38 and guid:sub(1, 1) == "{" and guid:sub(-1) == "}", guid)
		local inner = guid:sub(2, -2)
		assert(inner:match(pattern) and inner:upper() == inner, guid)
		assert(not seen[inner], "repeated " .. guid)
		seen[inner] = true
	end
	local bare = http:GenerateGUID(false)
	assert(#bare == 36 and bare:match(pattern) and bare:upper() == bare, bare)
	assert(not seen[bare], "repeated " .. bare)
	seen[bare] = true
end
print("http guid ok")
