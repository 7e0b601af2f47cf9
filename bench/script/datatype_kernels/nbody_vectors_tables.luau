-- The work of nbody_vectors on plain tables {x, y, z}.
local sqrt = math.sqrt
local pi = math.pi
local solarMass = 4 * pi * pi
local daysPerYear = 365.24
local function vec(x, y, z)
  return {x = x, y = y, z = z}
end
local function body(x, y, z, vx, vy, vz, mass)
  return {p = vec(x, y, z), v = vec(vx * daysPerYear, vy * daysPerYear, vz * daysPerYear), m = mass * solarMass}
end
local bodies = {
  body(0, 0, 0, 0, 0, 0, 1),
  body(4.84143144246472090, -1.16032004402742839, -0.103622044471123109, 0.00166007664274403694,
       0.00769901118419740425, -0.0000690460016972063023, 0.000954791938424326609),
  body(8.34336671824457987, 4.12479856412430479, -0.403523417114321381, -0.00276742510726862411,
       0.00499852801234917238, 0.0000230417297573763929, 0.000285885980666130812),
  body(12.8943695621391310, -15.1111514016986312, -0.223307578892655734, 0.00296460137564761618,
       0.00237847173959480950, -0.0000296589568540237556, 0.0000436624404335156298),
  body(15.3796971148509165, -25.9193146099879641, 0.179258772950371181, 0.00268067772490389322,
       0.00162824170038242295, -0.0000951592254519715870, 0.0000515138902046611451),
}
local n = #bodies
local dt = 0.01
for step = 1, 50000 do
  for i = 1, n do
    local bi = bodies[i]
    for j = i + 1, n do
      local bj = bodies[j]
      local p, q = bi.p, bj.p
      local d = vec(p.x - q.x, p.y - q.y, p.z - q.z)
      local distance2 = d.x * d.x + d.y * d.y + d.z * d.z
      local magnitude = dt / (distance2 * sqrt(distance2))
      local a, b = bj.m * magnitude, bi.m * magnitude
      local u, w = bi.v, bj.v
      bi.v = vec(u.x - d.x * a, u.y - d.y * a, u.z - d.z * a)
      bj.v = vec(w.x + d.x * b, w.y + d.y * b, w.z + d.z * b)
    end
  end
  for i = 1, n do
    local b = bodies[i]
    local p, v = b.p, b.v
    b.p = vec(p.x + v.x * dt, p.y + v.y * dt, p.z + v.z * dt)
  end
end
result = bodies[1].p.x
