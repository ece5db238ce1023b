#include <benchmark/benchmark.h>

#include <memory>

#include "pipeline/video_pipeline.hpp"
#include "stepped_camera.hpp"

namespace {

// The whole default chain per frame, virtual camera capture included, on the moving presenter.
// Argument 1: with the band worker (second core); 0: everything on the calling thread.
void BM_ProcessFrameDefault(benchmark::State& state) {
    cinlume::PipelineSettings settings;
    settings.band_worker = state.range(0) == 1;
    cinlume::VideoPipeline pipeline(settings, std::make_unique<cinlume::SteppedCamera>());
    if (!pipeline.start())
        state.SkipWithError("start failed");
    // Let the cameraman settle on the face first, as in a live session.
    for (int i = 0; i < 120; ++i)
        (void)pipeline.process_frame();
    for (auto _ : state) {
        auto out = pipeline.process_frame();
        benchmark::DoNotOptimize(out->canvas.data.data());
    }
}
BENCHMARK(BM_ProcessFrameDefault)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
