-- The work of accumulate on the language's vector type.
local v, d = vector.create(0, 0, 0), vector.create(1, 2, 3)
for i = 1, 2000000 do
  v = v + d * 0.5
  if i % 65536 == 0 then v = vector.zero end
end
result = v.x
