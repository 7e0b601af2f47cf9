-- Memory filled to the state's cap, then a table grown in a loop LuaJIT compiles: the growth is
-- refused with "not enough memory", and the script goes on.
local hold = {}
pcall(function()
  local s = string.rep("x", 2^20)
  for i = 1, 5000 do hold[i] = s .. i end   -- stops at the cap with "not enough memory"
end)
print("filled")
local ok, message = pcall(function() local t = {} for i = 1, 1e6 do t[i] = i end end)
assert(not ok and message == "not enough memory", tostring(message))
hold = nil
local t = {} for i = 1, 1e6 do t[i] = i end
assert(#t == 1e6)
print("memory cap ok")
