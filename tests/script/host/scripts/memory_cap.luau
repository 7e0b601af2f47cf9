-- Memory filled to the state's cap, then a table grown in a loop LuaJIT compiles: the growth is
-- refused with "not enough memory", and the script goes on. The filling waits a frame between
-- pieces, so that each resume stays far inside the deadline however slowly memory is touched.
local hold = {}
local s = string.rep("x", 2^20)
local full = false
for piece = 1, 50 do
  local ok, message = pcall(function()
    for i = 1, 100 do hold[#hold + 1] = s .. #hold end   -- stops at the cap with "not enough memory"
  end)
  if not ok then
    assert(message == "not enough memory", tostring(message))
    full = true
    break
  end
  task.wait()
end
assert(full)
print("filled")
local ok, message = pcall(function() local t = {} for i = 1, 1e6 do t[i] = i end end)
assert(not ok and message == "not enough memory", tostring(message))
hold = nil
local t = {} for i = 1, 1e6 do t[i] = i end
assert(#t == 1e6)
print("memory cap ok")
