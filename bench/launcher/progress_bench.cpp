// Painting the launcher's progress window: one picture of a failed launch whose detail is a
// server's error text of the given size (longer than the window would ever get, to show that
// the cost does not grow with it), painted again and again as the window does.
#include <benchmark/benchmark.h>

#include <string>

#include "launcher/Canvas.h"
#include "launcher/ProgressView.h"

namespace {

using namespace brivel::launcher;

ProgressFrame failedFrame(std::size_t detailBytes) {
    ProgressFrame frame;
    frame.phase = Phase::Failed;
    frame.title = "Couldn't start Brivel";
    frame.detail = "Could not check the game server: HTTP 500: " + std::string(detailBytes, 'y');
    return frame;
}

void BM_PaintFailedWindow(benchmark::State& state) {
    const Metrics m = Metrics::forScale(1.0f);
    const ProgressFonts fonts(BRIVEL_LATO_FOLDER, m);
    Canvas canvas(m.width, m.height);
    ProgressPainter painter(m, fonts);
    const ProgressFrame frame = failedFrame(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        painter.paint(canvas, frame);
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
}
BENCHMARK(BM_PaintFailedWindow)->Arg(200)->Arg(2048)->Arg(900 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
