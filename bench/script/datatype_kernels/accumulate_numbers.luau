-- The work of accumulate on three plain numbers.
local x, y, z, dx, dy, dz = 0, 0, 0, 1, 2, 3
for i = 1, 2000000 do
  x, y, z = x + dx * 0.5, y + dy * 0.5, z + dz * 0.5
  if i % 65536 == 0 then x, y, z = 0, 0, 0 end
end
result = x
