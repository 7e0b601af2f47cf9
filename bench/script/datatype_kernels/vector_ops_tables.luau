-- The work of vector_ops on plain tables {x, y, z}.
local sqrt = math.sqrt
local function vec(x, y, z)
  return {x = x, y = y, z = z}
end
local v, d = vec(0, 0, 0), vec(1, 2, 3)
for i = 1, 2000000 do
  local h = vec(d.x * 0.5, d.y * 0.5, d.z * 0.5)
  v = vec(v.x + h.x, v.y + h.y, v.z + h.z)
end
local s = 0
for i = 1, 1000000 do
  local w = vec(i, i + 1, i + 2)
  s = s + sqrt(w.x * w.x + w.y * w.y + w.z * w.z) + (w.x * d.x + w.y * d.y + w.z * d.z)
end
result = v.x + s
