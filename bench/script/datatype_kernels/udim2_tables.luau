-- The work of udim2 on plain tables: the four numbers, and a new {Scale, Offset} for the X read.
local s = 0
for i = 1, 1000000 do
  local u = {xs = 0, xo = i, ys = 0.5, yo = 0}
  local x = {Scale = u.xs, Offset = u.xo}
  s = s + x.Offset
end
result = s
