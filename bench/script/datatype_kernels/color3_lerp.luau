-- Color3 lerp: 1,000,000 blends of two colours, each read back by its components.
local a, b = Color3.new(1, 0, 0), Color3.fromRGB(0, 128, 255)
local s = 0
for i = 1, 1000000 do
  local c = a:Lerp(b, (i % 100) / 100)
  s = s + c.R + c.G + c.B
end
result = s
