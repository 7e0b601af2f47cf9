-- The work of buffer_mix16 on number arrays.
local n = 48000
local a, b, out = table.create(n, 0), table.create(n, 0), table.create(n, 0)
for i = 1, n do
  a[i] = math.floor(math.sin((i - 1) * 0.01) * 30000)
  b[i] = math.floor(math.cos((i - 1) * 0.013) * 30000)
end
for pass = 1, 40 do
  local ga, gb = 0.7 + pass * 0.001, 0.7 - pass * 0.001
  for i = 1, n do
    local mixed = math.floor(a[i] * ga + b[i] * gb)
    out[i] = math.clamp(mixed, -32768, 32767)
  end
end
result = out[101]
