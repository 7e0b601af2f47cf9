-- 16-bit sample mixing over buffers: two streams of 48,000 samples mixed with changing gains and
-- clamped to the sample range, 40 times.
local n = 48000
local a, b, out = buffer.create(n * 2), buffer.create(n * 2), buffer.create(n * 2)
for i = 0, n - 1 do
  buffer.writei16(a, i * 2, math.floor(math.sin(i * 0.01) * 30000))
  buffer.writei16(b, i * 2, math.floor(math.cos(i * 0.013) * 30000))
end
for pass = 1, 40 do
  local ga, gb = 0.7 + pass * 0.001, 0.7 - pass * 0.001
  for i = 0, n * 2 - 2, 2 do
    local mixed = math.floor(buffer.readi16(a, i) * ga + buffer.readi16(b, i) * gb)
    buffer.writei16(out, i, math.clamp(mixed, -32768, 32767))
  end
end
result = buffer.readi16(out, 200)
