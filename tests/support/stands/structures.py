#!/usr/bin/env python3
# Writes one Lua file per structure and place for script_run: the structure built exactly on an
# anchored floor, alone in the world; each prints the farthest any part moved over 10 s.
#   tests/support/stands/structures.py OUT [bricks|cubes|plates|wall|pyramid ...]
#   for f in OUT/*.lua; do build/release/bin/script_run "$f" | grep RESULT; done
import itertools, os, sys
PLACES = [(0,0),(120,0),(-120,0),(0,120),(0,-120),(240,240),(-360,120),(480,-360)]
def lua(kind, n, x, z):
    return f'''
local X, Z, KIND, N = {x}, {z}, "{kind}", {n}
local floor = Instance.new("Part")
floor.Anchored = true
floor.Size = Vector3.new(1200, 2, 1200)
floor.CFrame = CFrame.new(0, -1, 0)
floor.Parent = workspace
local parts, start = {{}}, {{}}
local function add(sx, sy, sz, px, py, pz)
    local p = Instance.new("Part")
    p.Size = Vector3.new(sx, sy, sz)
    p.CFrame = CFrame.new(X + px, py, Z + pz)
    p.Parent = workspace
    table.insert(parts, p)
    table.insert(start, p.Position)
end
if KIND == "bricks" then for i = 0, N - 1 do add(4, 1.2, 2, 0, 1.2 * (i + 0.5), 0) end
elseif KIND == "cubes" then for i = 0, N - 1 do add(2, 2, 2, 0, 2 * (i + 0.5), 0) end
elseif KIND == "plates" then for i = 0, N - 1 do add(4, 0.2, 4, 0, 0.2 * (i + 0.5), 0) end
elseif KIND == "wall" then
    for row = 0, N - 1 do
        local even = row % 2 == 0
        for i = 0, (even and 5 or 4) - 1 do add(4, 1.2, 2, (even and -8 or -6) + 4 * i, 1.2 * (row + 0.5), 0) end
    end
elseif KIND == "pyramid" then
    for row = 0, N - 1 do
        local count = N - row
        for i = 0, count - 1 do add(4, 1.2, 2, -(count - 1) * 2 + 4 * i, 1.2 * (row + 0.5), 0) end
    end
end
local hb = game:GetService("RunService").Heartbeat
local farthest = 0
for frame = 1, 600 do
    hb:Wait()
    for k, p in ipairs(parts) do
        local d = (p.Position - start[k]).Magnitude
        if d > farthest then farthest = d end
    end
end
print(string.format("RESULT %s %d %d %d %.4f", KIND, N, X, Z, farthest))
'''
cases = [("bricks", n) for n in range(8, 17)] + [("cubes", n) for n in range(12, 17)] + \
        [("plates", n) for n in range(12, 16)] + [("wall", n) for n in (10, 12, 14, 16, 18, 20, 22, 24, 26, 30)] + [("pyramid", 20)]
if len(sys.argv) < 2:
    sys.exit("usage: structures.py OUT [kind ...]")
out = sys.argv[1]
if len(sys.argv) > 2: cases = [c for c in cases if c[0] in sys.argv[2:]]
os.makedirs(out, exist_ok=True)
for (kind, n), (x, z) in itertools.product(cases, PLACES):
    with open(os.path.join(out, f"{kind}_{n}_{x}_{z}.lua"), "w") as f:
        f.write(lua(kind, n, x, z))
