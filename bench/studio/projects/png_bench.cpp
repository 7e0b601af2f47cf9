// Encoding a full-HD screenshot.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "studio/projects/Png.h"

namespace {

void BM_EncodePng1920x1080(benchmark::State& state) {
    constexpr int kWidth = 1920, kHeight = 1080;
    std::vector<std::uint8_t> pixels(std::size_t {kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    for (auto _ : state) {
        const std::string png = studio::encodePng(pixels.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(png.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(pixels.size()) * state.iterations());
}
BENCHMARK(BM_EncodePng1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
