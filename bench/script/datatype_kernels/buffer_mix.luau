-- Audio sample mixing over buffers: two streams of 48,000 float samples mixed with changing gains
-- into a third, 40 times.
local n = 48000
local a, b, out = buffer.create(n * 4), buffer.create(n * 4), buffer.create(n * 4)
for i = 0, n - 1 do
  buffer.writef32(a, i * 4, math.sin(i * 0.01))
  buffer.writef32(b, i * 4, math.cos(i * 0.013))
end
for pass = 1, 40 do
  local ga, gb = 0.5 + pass * 0.001, 0.5 - pass * 0.001
  for i = 0, n * 4 - 4, 4 do
    buffer.writef32(out, i, buffer.readf32(a, i) * ga + buffer.readf32(b, i) * gb)
  end
end
result = buffer.readf32(out, 400)
