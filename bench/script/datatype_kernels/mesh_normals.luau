-- Mesh normals on vectors: a 100 by 100 grid of Vector3 vertices on a wavy surface, the face normals
-- of its triangles added into the vertex normals and normalized, 10 times.
local size = 100
local vertices = {}
for row = 0, size - 1 do
  for column = 0, size - 1 do
    vertices[row * size + column + 1] = Vector3.new(column, math.sin(row * 0.3) * math.cos(column * 0.2), row)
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
local normals = {}
for pass = 1, 10 do
  for i = 1, #vertices do
    normals[i] = Vector3.zero
  end
  for t = 1, #triangles, 3 do
    local a, b, c = triangles[t], triangles[t + 1], triangles[t + 2]
    local pa = vertices[a]
    local face = (vertices[b] - pa):Cross(vertices[c] - pa)
    normals[a] = normals[a] + face
    normals[b] = normals[b] + face
    normals[c] = normals[c] + face
  end
  for i = 1, #normals do
    normals[i] = normals[i].Unit
  end
end
result = normals[5050].Y
