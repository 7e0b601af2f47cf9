// The interface atlas, painter and text fitting.
#include <string>

#include <benchmark/benchmark.h>

#include "gui/Atlas.h"
#include "gui/Painter.h"
#include "gui/UiDrawList.h"

namespace brivel {
namespace {

const ui::Atlas& sharedAtlas() {
    static const ui::Atlas atlas = [] {
        ui::Atlas baked;
        baked.width = 2048;
        baked.height = 1024;
        std::string error;
        if (!ui::bakeAtlas(baked, error)) throw std::runtime_error(error);
        return baked;
    }();
    return atlas;
}

// Goal: under 300 ms.
void BM_AtlasBake(benchmark::State& state) {
    for (auto _ : state) {
        ui::Atlas atlas;
        atlas.width = 2048;
        atlas.height = 1024;
        std::string error;
        if (!ui::bakeAtlas(atlas, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(atlas.pixels.data());
    }
}
BENCHMARK(BM_AtlasBake)->Unit(benchmark::kMillisecond);

// Goal: 1,000 labels (background and text) in under 2 ms.
void BM_ThousandLabels(benchmark::State& state) {
    const ui::Atlas& atlas = sharedAtlas();
    UiDrawList list;
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i) texts.push_back("Label number " + std::to_string(i));
    for (auto _ : state) {
        list.clear();
        ui::Painter painter{&list, &atlas};
        for (int i = 0; i < 1000; ++i) {
            const float x = static_cast<float>(i % 10) * 120, y = static_cast<float>(i / 10) * 20;
            painter.roundRect(x, y, 110, 18, 4, 0xff303030u);
            painter.text(atlas.guiFaces[0], x + 4, y + 2, texts[static_cast<size_t>(i)], 0xffffffffu);
        }
        list.closeBatch();
        benchmark::DoNotOptimize(list.vertices.data());
    }
    state.counters["vertices"] = static_cast<double>(list.vertices.size());
}
BENCHMARK(BM_ThousandLabels)->Unit(benchmark::kMicrosecond);

// Goal: a 16 KB word wrapped into a 50-pixel box in under 5 ms.
void BM_WrapLongWord(benchmark::State& state) {
    const ui::Atlas& atlas = sharedAtlas();
    UiDrawList list;
    const ui::Painter painter{&list, &atlas};
    const std::string word(16384, 'w');
    size_t lines = 0;
    for (auto _ : state) {
        const auto wrapped = ui::wrapText(painter, atlas.guiFaces[1], word, 50, 50);
        lines = wrapped.size();
        benchmark::DoNotOptimize(wrapped.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_WrapLongWord)->Unit(benchmark::kMicrosecond);

// Ellipsizing the same word into 50 pixels.
void BM_EllipsizeLongWord(benchmark::State& state) {
    const ui::Atlas& atlas = sharedAtlas();
    UiDrawList list;
    const ui::Painter painter{&list, &atlas};
    const std::string word(16384, 'w');
    for (auto _ : state) benchmark::DoNotOptimize(painter.ellipsize(atlas.guiFaces[1], word, 50));
}
BENCHMARK(BM_EllipsizeLongWord)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brivel
