-- The work of mesh_normals on plain tables {x, y, z}.
local sqrt = math.sqrt
local function vec(x, y, z)
  return {x = x, y = y, z = z}
end
local size = 100
local vertices = {}
for row = 0, size - 1 do
  for column = 0, size - 1 do
    vertices[row * size + column + 1] = vec(column, math.sin(row * 0.3) * math.cos(column * 0.2), row)
  end
end
local triangles = {}
for row = 0, size - 2 do
  for column = 0, size - 2 do
    local a = row * size + column + 1
    local b, c, d = a + 1, a + size, a + size + 1
    table.insert(triangles, a) table.insert(triangles, c) table.insert(triangles, b)
    table.insert(triangles, b) table.insert(triangles, c) table.insert(triangles, d)
  end
end
local zero = vec(0, 0, 0)
local normals = {}
for pass = 1, 10 do
  for i = 1, #vertices do
    normals[i] = zero
  end
  for t = 1, #triangles, 3 do
    local a, b, c = triangles[t], triangles[t + 1], triangles[t + 2]
    local pa, pb, pc = vertices[a], vertices[b], vertices[c]
    local u = vec(pb.x - pa.x, pb.y - pa.y, pb.z - pa.z)
    local w = vec(pc.x - pa.x, pc.y - pa.y, pc.z - pa.z)
    local face = vec(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x)
    local na, nb, nc = normals[a], normals[b], normals[c]
    normals[a] = vec(na.x + face.x, na.y + face.y, na.z + face.z)
    normals[b] = vec(nb.x + face.x, nb.y + face.y, nb.z + face.z)
    normals[c] = vec(nc.x + face.x, nc.y + face.y, nc.z + face.z)
  end
  for i = 1, #normals do
    local v = normals[i]
    local sq = v.x * v.x + v.y * v.y + v.z * v.z
    if sq > 0 then
      local length = sqrt(sq)
      normals[i] = vec(v.x / length, v.y / length, v.z / length)
    else
      normals[i] = zero
    end
  end
end
result = normals[5050].y
