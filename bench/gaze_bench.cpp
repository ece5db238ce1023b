#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "gaze/gaze_warp.hpp"
#include "gaze/iris_tracker.hpp"
#include "scenes.hpp"

namespace {

using namespace cinlume;

using test::presenter_detection;
using test::presenter_frame;

// The whole gaze step on a fresh copy of the canvas each iteration, with the applied strength
// held at its steady value so both eyes are warped every time. The copy is timed too; the
// capture bench's frame copy figure is its cost.
void BM_GazeCorrect(benchmark::State& state) {
    const Frame source = presenter_frame();
    const FaceDetection face = presenter_detection();
    GazeWarper warper(0.85f);
    for (auto _ : state) {
        state.PauseTiming();
        Frame canvas = source.copy();
        warper = GazeWarper(warper.strength(), warper.variant(), 0.85f);
        state.ResumeTiming();
        warper.correct(canvas, face);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_GazeCorrect)->Unit(benchmark::kMicrosecond);

// The gaze step's copy-free part with the copy kept out by restoring only the eye boxes.
void BM_GazeCorrectInPlace(benchmark::State& state) {
    const Frame source = presenter_frame();
    Frame canvas = source.copy();
    const FaceDetection face = presenter_detection();
    GazeWarper warper(0.85f);
    for (auto _ : state) {
        std::memcpy(canvas.data.data() + 300 * 1280 * 3, source.data.data() + 300 * 1280 * 3,
                    80 * 1280 * 3);  // rows 300..379 hold both eye boxes
        warper = GazeWarper(warper.strength(), warper.variant(), 0.85f);
        warper.correct(canvas, face);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_GazeCorrectInPlace)->Unit(benchmark::kMicrosecond);

// One iris search on the presenter's left eye.
void BM_IrisTrack(benchmark::State& state) {
    const Frame canvas = presenter_frame();
    const auto regions = IrisTracker::eye_regions(presenter_detection(), 1280, 720);
    const EyeRegion& r = regions[0];
    for (auto _ : state) {
        IrisEstimate e = IrisTracker::track(canvas, r.center_x, r.center_y, r.radius_x, r.radius_y);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_IrisTrack)->Unit(benchmark::kMicrosecond);

// The framed presenter as the pipeline's gaze step sees it: the canvas of the settled cameraman
// (2 s of the moving head) and the detection on it. Its eye boxes are about 150x110 pixels.
const test::FramedPresenter& framed_presenter() {
    static const test::FramedPresenter framed = test::framed_presenter(120);
    return framed;
}

// The whole gaze step on the framed canvas, as in the pipeline (copy kept out of the timing).
void BM_GazeCorrectFramed(benchmark::State& state) {
    const test::FramedPresenter& framed = framed_presenter();
    GazeWarper warper(0.85f);
    for (auto _ : state) {
        state.PauseTiming();
        Frame canvas = framed.canvas.copy();
        warper = GazeWarper(warper.strength(), warper.variant(), 0.85f);
        state.ResumeTiming();
        warper.correct(canvas, *framed.face);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_GazeCorrectFramed)->Unit(benchmark::kMicrosecond);

// The per-pixel warp kernels on the left eye at the steady strength (same bytes each). Argument
// 0: the reference, 1: the restructured scalar kernel, 2: the AVX2 kernel; second argument 0 on
// the raw presenter, 1 on the framed canvas.
void BM_WarpEyeRows(benchmark::State& state) {
    const bool framed = state.range(1) == 1;
    const Frame source = framed ? framed_presenter().canvas.copy() : presenter_frame();
    const FaceDetection face = framed ? *framed_presenter().face : presenter_detection();
    Frame canvas = source.copy();
    const auto regions = IrisTracker::eye_regions(face, 1280, 720);
    GazeWarper warper(0.85f);
    warper = GazeWarper(warper.strength(), warper.variant(), 0.85f);
    const EyeWarp warp = *warper.plan_eye_warp(regions[0], true, 1280, 720);
    std::vector<std::uint8_t> patch(eye_patch_bytes(warp));
    copy_eye_patch(source, warp, patch.data());
    const KernelVariant variant = WARP_VARIANTS[static_cast<std::size_t>(state.range(0))];
    if (!runs_here(variant)) {
        state.SkipWithError("this CPU does not run the variant");
        return;
    }
    const WarpKernel kernel = warp_kernel(variant);
    for (auto _ : state) {
        kernel(canvas, patch.data(), warp, warp.rect.y, warp.rect.y + warp.rect.height);
        benchmark::DoNotOptimize(canvas.data.data());
    }
    state.SetLabel(std::to_string(warp.patch_width()) + "x" + std::to_string(warp.patch_height()));
}
BENCHMARK(BM_WarpEyeRows)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
