/*
 * Times rendering one 1280x720 frame of the virtual studio subject, advancing the scene's time
 * each iteration.
 */
#include <benchmark/benchmark.h>

#include "capture/virtual_camera.hpp"

namespace {

void BM_VirtualCameraRender(benchmark::State& state) {
    float t = 0.0f;
    for (auto _ : state) {
        cinlume::Frame f = cinlume::render_studio_subject(1280, 720, t);
        benchmark::DoNotOptimize(f.data.data());
        // Roughly one 60 fps frame interval, so each render draws a later moment.
        t += 0.016f;
    }
}
BENCHMARK(BM_VirtualCameraRender)->Unit(benchmark::kMillisecond);

}  // namespace
