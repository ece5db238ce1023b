#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "scenes.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/face_detector.hpp"

namespace {

using namespace cinlume;

// The cameraman settled on the moving presenter (2 s) and the camera frame it renders, as in the
// pipeline: the window is about 448 x 314 source pixels, stretched onto the 1280 x 720 canvas.
const test::FramedPresenter& settled() {
    static const test::FramedPresenter scene = test::framed_presenter(120);
    return scene;
}

// Argument 0: the virtual camera's frame; 1: random bytes, a picture where the skin rule's
// outcome is unpredictable from sample to sample.
Frame detection_frame(std::int64_t kind) {
    return kind == 1 ? test::random_frame(CANVAS_WIDTH, CANVAS_HEIGHT, 5) : test::presenter_frame();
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
    const test::FramedPresenter& scene = settled();
    for (auto _ : state) {
        Frame canvas = scene.framer.render(scene.captured, 1280, 720);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

// The fast kernel alone, into a canvas that already exists.
void BM_RenderKernel(benchmark::State& state) {
    const test::FramedPresenter& scene = settled();
    const ResampleGeometry g = resample_geometry(scene.framer.current(), 1280, 720, 1280, 720);
    ColumnTable columns;
    RowCache cache;
    Frame canvas = Frame::new_frame(1280, 720);
    for (auto _ : state) {
        build_column_table(g, 1280, columns);
        resample_rows_sse2(scene.captured, g, columns, cache, canvas, 0, 720);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_RenderKernel)->Unit(benchmark::kMillisecond);

// Reference render: pixel by pixel, canvas allocation included.
void BM_RenderReference(benchmark::State& state) {
    const test::FramedPresenter& scene = settled();
    for (auto _ : state) {
        Frame canvas = render_window_reference(scene.captured, scene.framer.current(), 1280, 720);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_RenderReference)->Unit(benchmark::kMillisecond);

}  // namespace
