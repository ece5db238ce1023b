#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>

#include "capture/virtual_camera.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/face_detector.hpp"

namespace {

using namespace cinlume;

// The framer after it has settled on the presenter of the virtual camera's first frame: the
// window is 448 x 313 source pixels, stretched onto the 1280 x 720 canvas.
AutoFramer settled_framer(const Frame& frame) {
    FaceDetector detector;
    AutoFramer framer;
    for (int i = 0; i < 300; ++i)
        framer.update(detector.detect(frame));
    return framer;
}

// Argument 0: the virtual camera's frame; 1: random bytes, a picture where the skin rule's
// outcome is unpredictable from sample to sample.
Frame detection_frame(std::int64_t kind) {
    Frame frame = render_studio_subject(1280, 720, 0.0f);
    if (kind == 1) {
        std::mt19937 rng(5);
        for (auto& b : frame.data)
            b = static_cast<std::uint8_t>(rng());
    }
    return frame;
}

// Production detection: counting kernel.
void BM_Detect(benchmark::State& state) {
    const Frame frame = detection_frame(state.range(0));
    FaceDetector detector;
    for (auto _ : state) {
        auto d = detector.detect(frame);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_Detect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reference detection: coordinate lists and two sorts.
void BM_DetectReference(benchmark::State& state) {
    const Frame frame = detection_frame(state.range(0));
    FaceDetector detector(KernelVariant::Reference);
    for (auto _ : state) {
        auto d = detector.detect(frame);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DetectReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Production render, canvas allocation included (as the pipeline calls it).
void BM_Render(benchmark::State& state) {
    const Frame frame = render_studio_subject(1280, 720, 0.0f);
    const AutoFramer framer = settled_framer(frame);
    for (auto _ : state) {
        Frame canvas = framer.render(frame, 1280, 720);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

// The fast kernel alone, into a canvas that already exists.
void BM_RenderKernel(benchmark::State& state) {
    const Frame frame = render_studio_subject(1280, 720, 0.0f);
    const AutoFramer framer = settled_framer(frame);
    const ResampleGeometry g = resample_geometry(framer.current(), 1280, 720, 1280, 720);
    ColumnTable columns;
    RowCache cache;
    Frame canvas = Frame::new_frame(1280, 720);
    for (auto _ : state) {
        build_column_table(g, 1280, columns);
        resample_rows_sse2(frame, g, columns, cache, canvas, 0, 720);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_RenderKernel)->Unit(benchmark::kMillisecond);

// Reference render: pixel by pixel, canvas allocation included.
void BM_RenderReference(benchmark::State& state) {
    const Frame frame = render_studio_subject(1280, 720, 0.0f);
    const AutoFramer framer = settled_framer(frame);
    for (auto _ : state) {
        Frame canvas = render_window_reference(frame, framer.current(), 1280, 720);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_RenderReference)->Unit(benchmark::kMillisecond);

}  // namespace
