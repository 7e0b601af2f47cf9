-- A loop-carried Vector3: 2,000,000 steps of v = v + d * 0.5, set back to zero every 65,536 steps.
local v, d = Vector3.new(0, 0, 0), Vector3.new(1, 2, 3)
for i = 1, 2000000 do
  v = v + d * 0.5
  if i % 65536 == 0 then v = Vector3.zero end
end
result = v.X
