-- Vector3 with operators, members and methods: 2,000,000 steps of v = v + d * 0.5, then 1,000,000
-- vectors made with Vector3.new and read with Magnitude and Dot.
local v, d = Vector3.new(0, 0, 0), Vector3.new(1, 2, 3)
for i = 1, 2000000 do
  v = v + d * 0.5
end
local s = 0
for i = 1, 1000000 do
  local w = Vector3.new(i, i + 1, i + 2)
  s = s + w.Magnitude + w:Dot(d)
end
result = v.X + s
