// Headless start-up cost: from a new renderer to the first cleared frame read back.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "render/Renderer.h"
#include "render/RendererImpl.h"

namespace {

void BM_HeadlessStartToFirstClearedFrame(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    std::vector<uint8_t> rgba;
    {
        // The first context of a process also starts the EGL display and the driver.
        brivel::Renderer warmUp;
        std::string error;
        warmUp.initHeadless(8, 8, brivel::RenderSettings{}, error);
    }
    for (auto _ : state) {
        brivel::Renderer renderer;
        std::string error;
        if (!renderer.initHeadless(width, height, brivel::RenderSettings{}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        brivel::Renderer::Impl& impl = *renderer.impl();
        glBindFramebuffer(GL_FRAMEBUFFER, impl.sceneFramebuffer.id());
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        impl.resolveScene();
        int w = 0;
        int h = 0;
        renderer.readback(rgba, w, h);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_HeadlessStartToFirstClearedFrame)->Args({1280, 720})->Args({64, 64})->Unit(benchmark::kMillisecond);

}  // namespace
