-- CFrame composition and point transforms: 500,000 steps of c = c * r and c:PointToWorldSpace(p).
local c = CFrame.new(1, 2, 3)
local r = CFrame.Angles(0.001, 0.002, 0.003)
local p = Vector3.new(1, 2, 3)
local s = 0
for i = 1, 500000 do
  c = c * r
  local q = c:PointToWorldSpace(p)
  s = s + q.X
end
result = s
