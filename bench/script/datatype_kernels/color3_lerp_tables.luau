-- The work of color3_lerp on plain tables {r, g, b}.
local function lerp(a, b, t)
  return {r = (b.r - a.r) * t + a.r, g = (b.g - a.g) * t + a.g, b = (b.b - a.b) * t + a.b}
end
local a, b = {r = 1, g = 0, b = 0}, {r = 0, g = 128 / 255, b = 1}
local s = 0
for i = 1, 1000000 do
  local c = lerp(a, b, (i % 100) / 100)
  s = s + c.r + c.g + c.b
end
result = s
