-- The work of vector_ops with the vector library: vector.create, vector.magnitude, vector.dot.
local v, d = vector.create(0, 0, 0), vector.create(1, 2, 3)
for i = 1, 2000000 do
  v = v + d * 0.5
end
local s = 0
for i = 1, 1000000 do
  local w = vector.create(i, i + 1, i + 2)
  s = s + vector.magnitude(w) + vector.dot(w, d)
end
result = v.x + s
