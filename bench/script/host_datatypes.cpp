// Data types from scripts, each against the same mathematics on plain Luau tables in the same run.

#include <benchmark/benchmark.h>

#include "HostKernel.h"

namespace {

// Userdata kernels and their table twins; each takes a loop count.
const char* const kKernels = R"lua(
local V = Vector3.new
local a, b, c = V(1, 2, 3), V(0.5, 0.25, 2), V(3, 1, 0.5)
local f = CFrame.new(1, 2, 3) * CFrame.Angles(0.1, 0.2, 0.3)
local g = CFrame.new(-1, 0.5, 2) * CFrame.Angles(0.3, -0.2, 0.1)
local eye, target = V(1, 2, 3), V(4, -1, 7)

local function tv(x, y, z) return {x = x, y = y, z = z} end
local function tadd(p, q) return tv(p.x + q.x, p.y + q.y, p.z + q.z) end
local function tmul(p, q) return tv(p.x * q.x, p.y * q.y, p.z * q.z) end
local ta, tb, tc = tv(1, 2, 3), tv(0.5, 0.25, 2), tv(3, 1, 0.5)
-- A frame as a table: rotation rows r0..r8 and position x, y, z.
local function tframe(cf) local x, y, z, r0, r1, r2, r3, r4, r5, r6, r7, r8 = cf:GetComponents()
  return {x = x, y = y, z = z, r0, r1, r2, r3, r4, r5, r6, r7, r8} end
local function tcompose(p, q)
  return {p[1]*q[1] + p[2]*q[4] + p[3]*q[7], p[1]*q[2] + p[2]*q[5] + p[3]*q[8], p[1]*q[3] + p[2]*q[6] + p[3]*q[9],
          p[4]*q[1] + p[5]*q[4] + p[6]*q[7], p[4]*q[2] + p[5]*q[5] + p[6]*q[8], p[4]*q[3] + p[5]*q[6] + p[6]*q[9],
          p[7]*q[1] + p[8]*q[4] + p[9]*q[7], p[7]*q[2] + p[8]*q[5] + p[9]*q[8], p[7]*q[3] + p[8]*q[6] + p[9]*q[9],
          x = p[1]*q.x + p[2]*q.y + p[3]*q.z + p.x, y = p[4]*q.x + p[5]*q.y + p[6]*q.z + p.y, z = p[7]*q.x + p[8]*q.y + p[9]*q.z + p.z}
end
local function tpoint(p, v)
  return tv(p[1]*v.x + p[2]*v.y + p[3]*v.z + p.x, p[4]*v.x + p[5]*v.y + p[6]*v.z + p.y, p[7]*v.x + p[8]*v.y + p[9]*v.z + p.z)
end
local function tinverse(p)
  return {p[1], p[4], p[7], p[2], p[5], p[8], p[3], p[6], p[9],
          x = -(p[1]*p.x + p[4]*p.y + p[7]*p.z), y = -(p[2]*p.x + p[5]*p.y + p[8]*p.z), z = -(p[3]*p.x + p[6]*p.y + p[9]*p.z)}
end
local function tlookat(e, t)
  local bx, by, bz = e.x - t.x, e.y - t.y, e.z - t.z
  local l = math.sqrt(bx*bx + by*by + bz*bz) bx, by, bz = bx / l, by / l, bz / l
  local rx, ry, rz = 1 * bz - 0 * by, 0 * bx - 0 * bz, 0 * by - 1 * bx
  l = math.sqrt(rx*rx + ry*ry + rz*rz) rx, ry, rz = rx / l, ry / l, rz / l
  local ux, uy, uz = by * rz - bz * ry, bz * rx - bx * rz, bx * ry - by * rx
  return {rx, ux, bx, ry, uy, by, rz, uz, bz, x = e.x, y = e.y, z = e.z}
end
local tf, tg, te, tt = tframe(f), tframe(g), tv(1, 2, 3), tv(4, -1, 7)

local k = {}
k.v3 = function(n) local r for i = 1, n do r = a + b * c end return r end
k.v3t = function(n) local r for i = 1, n do r = tadd(ta, tmul(tb, tc)) end return r end
k.cfcf = function(n) local r for i = 1, n do r = f * g end return r end
k.cfcft = function(n) local r for i = 1, n do r = tcompose(tf, tg) end return r end
k.cfv = function(n) local r for i = 1, n do r = f * a end return r end
k.cfvt = function(n) local r for i = 1, n do r = tpoint(tf, ta) end return r end
k.inv = function(n) local r for i = 1, n do r = f:Inverse() end return r end
k.invt = function(n) local r for i = 1, n do r = tinverse(tf) end return r end
k.look = function(n) local r for i = 1, n do r = CFrame.lookAt(eye, target) end return r end
k.lookt = function(n) local r for i = 1, n do r = tlookat(te, tt) end return r end
shared.kernels = k
)lua";

void runKernel(benchmark::State& state, const char* name) { brivel::bench::runKernel(state, kKernels, name); }

void BM_Vector3_AddMul(benchmark::State& s) { runKernel(s, "v3"); }
void BM_Vector3_AddMul_Tables(benchmark::State& s) { runKernel(s, "v3t"); }
void BM_CFrame_TimesCFrame(benchmark::State& s) { runKernel(s, "cfcf"); }
void BM_CFrame_TimesCFrame_Tables(benchmark::State& s) { runKernel(s, "cfcft"); }
void BM_CFrame_TimesVector3(benchmark::State& s) { runKernel(s, "cfv"); }
void BM_CFrame_TimesVector3_Tables(benchmark::State& s) { runKernel(s, "cfvt"); }
void BM_CFrame_Inverse(benchmark::State& s) { runKernel(s, "inv"); }
void BM_CFrame_Inverse_Tables(benchmark::State& s) { runKernel(s, "invt"); }
void BM_CFrame_LookAt(benchmark::State& s) { runKernel(s, "look"); }
void BM_CFrame_LookAt_Tables(benchmark::State& s) { runKernel(s, "lookt"); }
BENCHMARK(BM_Vector3_AddMul)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vector3_AddMul_Tables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CFrame_TimesCFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CFrame_TimesCFrame_Tables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CFrame_TimesVector3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CFrame_TimesVector3_Tables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CFrame_Inverse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CFrame_Inverse_Tables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CFrame_LookAt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CFrame_LookAt_Tables)->Unit(benchmark::kMicrosecond);

}  // namespace
