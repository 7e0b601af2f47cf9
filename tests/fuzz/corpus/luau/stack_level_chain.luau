local raw = select(2, pcall(function() return debug.info(2, "f") end))
local a = {}
for i = 1, 200 do a[i] = raw end
a[201] = print
a[202] = "reached"
print("before")
raw(table.unpack(a))
local handlerLevel = select(2, xpcall(error, function() return debug.info(3, "f") end))
local sortLevel
table.sort({2, 1}, function(x, y) sortLevel = sortLevel or debug.info(2, "f") return x < y end)
local co = coroutine.create(function() coroutine.yield() end)
coroutine.resume(co)
print(handlerLevel == xpcall, sortLevel == table.sort, debug.info(co, 0, "f") == coroutine.yield)
print("after")
