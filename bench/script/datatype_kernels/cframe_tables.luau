-- The work of cframe on plain tables: nine rotation numbers row by row, then x, y, z.
local cos, sin = math.cos, math.sin
local function compose(a, b)
  return {
    a[1] * b[1] + a[2] * b[4] + a[3] * b[7], a[1] * b[2] + a[2] * b[5] + a[3] * b[8], a[1] * b[3] + a[2] * b[6] + a[3] * b[9],
    a[4] * b[1] + a[5] * b[4] + a[6] * b[7], a[4] * b[2] + a[5] * b[5] + a[6] * b[8], a[4] * b[3] + a[5] * b[6] + a[6] * b[9],
    a[7] * b[1] + a[8] * b[4] + a[9] * b[7], a[7] * b[2] + a[8] * b[5] + a[9] * b[8], a[7] * b[3] + a[8] * b[6] + a[9] * b[9],
    a[1] * b[10] + a[2] * b[11] + a[3] * b[12] + a[10],
    a[4] * b[10] + a[5] * b[11] + a[6] * b[12] + a[11],
    a[7] * b[10] + a[8] * b[11] + a[9] * b[12] + a[12],
  }
end
local function point(a, x, y, z)
  return {x = a[1] * x + a[2] * y + a[3] * z + a[10], y = a[4] * x + a[5] * y + a[6] * z + a[11],
          z = a[7] * x + a[8] * y + a[9] * z + a[12]}
end
local function angles(rx, ry, rz)
  local cx, sx, cy, sy, cz, sz = cos(rx), sin(rx), cos(ry), sin(ry), cos(rz), sin(rz)
  return {cy * cz, -cy * sz, sy, sx * sy * cz + cx * sz, cx * cz - sx * sy * sz, -sx * cy,
          sx * sz - cx * sy * cz, sx * cz + cx * sy * sz, cx * cy, 0, 0, 0}
end
local c = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}
local r = angles(0.001, 0.002, 0.003)
local s = 0
for i = 1, 500000 do
  c = compose(c, r)
  local q = point(c, 1, 2, 3)
  s = s + q.x
end
result = s
