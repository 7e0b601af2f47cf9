-- Words that are only keywords in one place are names everywhere else.
local type = "type is a name here"
local continue = 2
local export = { type = 1, continue = 2 }
type Point = { x: number, y: number }
export type Size = { width: number, height: number }
type function Identity(t)
	return t
end
export type function Keys(t)
	local out = {}
	for k in t:properties() do
		table.insert(out, k)
	end
	return types.unionof(table.unpack(out))
end
print(type)
print(type(continue))
type = "reassigned"
continue = continue + 1
export.type = 3
export.continue = 4
local read, write = 1, 2
type Access = { read: number, write: number, read read: number, write write: number }
for i = 1, 3 do
	if i == 2 then
		continue
	end
	local typeof = typeof(i)
	print(typeof, read, write)
end
local typed: typeof(export) = export
while false do
	continue
end
repeat
	continue
until true
local self = {}
function self.method() end
