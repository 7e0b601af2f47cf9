-- The work of buffer_mix on number arrays.
local n = 48000
local a, b, out = table.create(n, 0), table.create(n, 0), table.create(n, 0)
for i = 1, n do
  a[i] = math.sin((i - 1) * 0.01)
  b[i] = math.cos((i - 1) * 0.013)
end
for pass = 1, 40 do
  local ga, gb = 0.5 + pass * 0.001, 0.5 - pass * 0.001
  for i = 1, n do
    out[i] = a[i] * ga + b[i] * gb
  end
end
result = out[101]
