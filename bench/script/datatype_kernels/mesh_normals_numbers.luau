-- The work of mesh_normals on plain numbers: each vertex and normal as three numbers in three arrays.
local sqrt = math.sqrt
local size = 100
local vx, vy, vz = {}, {}, {}
for row = 0, size - 1 do
  for column = 0, size - 1 do
    local i = row * size + column + 1
    vx[i], vy[i], vz[i] = column, math.sin(row * 0.3) * math.cos(column * 0.2), row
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
local nx, ny, nz = {}, {}, {}
for pass = 1, 10 do
  for i = 1, #vx do
    nx[i], ny[i], nz[i] = 0, 0, 0
  end
  for t = 1, #triangles, 3 do
    local a, b, c = triangles[t], triangles[t + 1], triangles[t + 2]
    local ax, ay, az = vx[a], vy[a], vz[a]
    local ux, uy, uz = vx[b] - ax, vy[b] - ay, vz[b] - az
    local wx, wy, wz = vx[c] - ax, vy[c] - ay, vz[c] - az
    local fx, fy, fz = uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx
    nx[a], ny[a], nz[a] = nx[a] + fx, ny[a] + fy, nz[a] + fz
    nx[b], ny[b], nz[b] = nx[b] + fx, ny[b] + fy, nz[b] + fz
    nx[c], ny[c], nz[c] = nx[c] + fx, ny[c] + fy, nz[c] + fz
  end
  for i = 1, #nx do
    local x, y, z = nx[i], ny[i], nz[i]
    local sq = x * x + y * y + z * z
    if sq > 0 then
      local length = sqrt(sq)
      nx[i], ny[i], nz[i] = x / length, y / length, z / length
    else
      nx[i], ny[i], nz[i] = 0, 0, 0
    end
  end
end
result = ny[5050]
