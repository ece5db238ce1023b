#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "image/canvas.hpp"
#include "image/frame.hpp"
#include "page_faults.hpp"
#include "pipeline/video_pipeline.hpp"
#include "stepped_camera.hpp"

namespace {

// The pause a live session makes after every frame.
constexpr auto SESSION_WAIT = std::chrono::milliseconds{16};

cinlume::VideoPipeline settled_pipeline(bool band_worker) {
    cinlume::PipelineSettings settings;
    settings.band_worker = band_worker;
    cinlume::VideoPipeline pipeline(settings, std::make_unique<cinlume::SteppedCamera>());
    (void)pipeline.start();
    // Let the cameraman settle on the face first, as in a live session.
    for (int i = 0; i < 120; ++i)
        (void)pipeline.process_frame();
    return pipeline;
}

// The pipeline's own latency figure (capture and every stage, what the status line shows):
// median and 90th percentile over the run, and minor page faults per frame.
void report(benchmark::State& state, std::vector<float>& latencies_ms, long faults) {
    if (latencies_ms.empty())
        return;
    std::sort(latencies_ms.begin(), latencies_ms.end());
    state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
    state.counters["p90_ms"] = latencies_ms[latencies_ms.size() * 9 / 10];
    state.counters["faults/frame"] =
        static_cast<double>(faults) / static_cast<double>(latencies_ms.size());
}

// The whole default chain per frame, virtual camera capture included, on the moving presenter,
// frame after frame with no pause (steady state: warm caches, a busy worker).
// Argument 1: with the band worker (second core); 0: everything on the calling thread.
void BM_ProcessFrameDefault(benchmark::State& state) {
    cinlume::VideoPipeline pipeline = settled_pipeline(state.range(0) == 1);
    std::vector<float> latencies;
    const long faults_before = cinlume::test::minor_page_faults();
    for (auto _ : state) {
        auto out = pipeline.process_frame();
        benchmark::DoNotOptimize(out->canvas.data.data());
        latencies.push_back(out->stats.latency_ms);
    }
    report(state, latencies, cinlume::test::minor_page_faults() - faults_before);
}
BENCHMARK(BM_ProcessFrameDefault)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same chain paced as a live session runs it: one frame, then the session's pause. The
// figure to compare with the steady state above is median_ms; the timed iteration time includes
// the pause.
void BM_ProcessFramePaced(benchmark::State& state) {
    cinlume::VideoPipeline pipeline = settled_pipeline(state.range(0) == 1);
    std::vector<float> latencies;
    const long faults_before = cinlume::test::minor_page_faults();
    for (auto _ : state) {
        std::this_thread::sleep_for(SESSION_WAIT);
        auto out = pipeline.process_frame();
        benchmark::DoNotOptimize(out->canvas.data.data());
        latencies.push_back(out->stats.latency_ms);
    }
    report(state, latencies, cinlume::test::minor_page_faults() - faults_before);
}
BENCHMARK(BM_ProcessFramePaced)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The yardstick: one copy of a canvas-sized frame into another, the least any pass over a frame
// costs. The chain is measured in these copies.
void BM_FrameCopy(benchmark::State& state) {
    const cinlume::Frame source =
        cinlume::Frame::new_frame(cinlume::CANVAS_WIDTH, cinlume::CANVAS_HEIGHT);
    cinlume::Frame target =
        cinlume::Frame::new_frame(cinlume::CANVAS_WIDTH, cinlume::CANVAS_HEIGHT);
    for (auto _ : state) {
        std::memcpy(target.data.data(), source.data.data(), source.data.size());
        benchmark::DoNotOptimize(target.data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
