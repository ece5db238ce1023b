#include <benchmark/benchmark.h>

#include <memory>

#include "pipeline/video_pipeline.hpp"
#include "stepped_camera.hpp"

namespace {

// The whole default chain per frame, virtual camera capture included, on the moving presenter.
void BM_ProcessFrameDefault(benchmark::State& state) {
    cinlume::VideoPipeline pipeline(cinlume::StudioConfig::defaults(),
                                    std::make_unique<cinlume::SteppedCamera>());
    if (!pipeline.start()) state.SkipWithError("start failed");
    // Let the cameraman settle on the face first, as in a live session.
    for (int i = 0; i < 120; ++i) (void)pipeline.process_frame();
    for (auto _ : state) {
        auto out = pipeline.process_frame();
        benchmark::DoNotOptimize(out->canvas.data.data());
    }
}
BENCHMARK(BM_ProcessFrameDefault)->Unit(benchmark::kMillisecond);

}  // namespace
