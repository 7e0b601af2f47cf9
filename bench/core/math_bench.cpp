#include "core/MathTypes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

namespace {

using brivel::CFrame;
using brivel::Vec3;

// A small ring of distinct frames so the compiler cannot fold the work into constants.
std::array<CFrame, 16> makeFrames() {
    std::array<CFrame, 16> frames;
    for (size_t i = 0; i < frames.size(); ++i) {
        double k = static_cast<double>(i);
        frames[i] = CFrame::fromEulerYXZ(0.1 * k, -0.2 * k + 0.3, 0.05 * k);
        frames[i].position = Vec3{k, -2 * k, 0.5 * k};
    }
    return frames;
}

// Composition of two frames (27 multiplies for the rotation, 9 for the position).
void BM_CFrameCompose(benchmark::State& state) {
    const auto frames = makeFrames();
    size_t i = 0;
    for (auto _ : state) {
        CFrame result = frames[i & 15] * frames[(i + 5) & 15];
        benchmark::DoNotOptimize(result);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CFrameCompose);

// A chain of compositions as when walking a joint hierarchy: each result feeds the next.
void BM_CFrameComposeChain(benchmark::State& state) {
    const auto frames = makeFrames();
    for (auto _ : state) {
        CFrame acc;
        for (const CFrame& f : frames) acc = acc * f;
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_CFrameComposeChain);

void BM_CFrameInverse(benchmark::State& state) {
    const auto frames = makeFrames();
    size_t i = 0;
    for (auto _ : state) {
        CFrame result = frames[i & 15].inverse();
        benchmark::DoNotOptimize(result);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CFrameInverse);

// Interpolation: two matrix-to-quaternion conversions, a slerp and a quaternion-to-matrix.
void BM_CFrameLerp(benchmark::State& state) {
    const auto frames = makeFrames();
    size_t i = 0;
    double alpha = 0;
    for (auto _ : state) {
        CFrame result = frames[i & 15].lerp(frames[(i + 7) & 15], alpha);
        benchmark::DoNotOptimize(result);
        ++i;
        alpha += 0.0625;
        if (alpha > 1) alpha = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CFrameLerp);

// Nearly equal rotations take the linear branch of slerp.
void BM_CFrameLerpNearlyEqual(benchmark::State& state) {
    const CFrame from = CFrame::fromEulerXYZ(0.4, 0.2, -0.1);
    const CFrame to = CFrame::fromEulerXYZ(0.401, 0.2, -0.1);
    double alpha = 0;
    for (auto _ : state) {
        CFrame result = from.lerp(to, alpha);
        benchmark::DoNotOptimize(result);
        alpha += 0.0625;
        if (alpha > 1) alpha = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CFrameLerpNearlyEqual);

}  // namespace
