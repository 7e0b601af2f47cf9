-- UDim2 construction and reads: 1,000,000 of UDim2.new(0, i, 0.5, 0) and .X.Offset.
local s = 0
for i = 1, 1000000 do
  local u = UDim2.new(0, i, 0.5, 0)
  s = s + u.X.Offset
end
result = s
