#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "capture/virtual_camera.hpp"
#include "gaze/gaze_warp.hpp"
#include "gaze/iris_tracker.hpp"

namespace {

using namespace cinlume;

// What the detector reports on the presenter at time 0 (box 532..748 x 272..448 px).
FaceDetection presenter_detection() {
    const NormRect box{532.0f / 1280.0f, 272.0f / 720.0f, (748.0f - 532.0f) / 1280.0f,
                       (448.0f - 272.0f) / 720.0f};
    const float cx = box.x + 0.5f * box.width;
    const float cy = box.y + 0.5f * box.height;
    const float ex = 0.18f * box.width;
    const float ey = cy - 0.15f * box.height;
    return {box, {cx - ex, ey}, {cx + ex, ey}};
}

// The whole gaze step on a fresh copy of the canvas each iteration, with the applied strength
// held at its steady value so both eyes are warped every time. The copy is timed too; the
// capture bench's frame copy figure is its cost.
void BM_GazeCorrect(benchmark::State& state) {
    const Frame source = render_studio_subject(1280, 720, 0.0f);
    const FaceDetection face = presenter_detection();
    GazeWarper warper(0.85f);
    for (auto _ : state) {
        state.PauseTiming();
        Frame canvas = source;
        warper.applied_strength = 0.85f;
        state.ResumeTiming();
        warper.correct(canvas, face);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_GazeCorrect)->Unit(benchmark::kMicrosecond);

// The gaze step's copy-free part with the copy kept out by restoring only the eye boxes.
void BM_GazeCorrectInPlace(benchmark::State& state) {
    const Frame source = render_studio_subject(1280, 720, 0.0f);
    Frame canvas = source;
    const FaceDetection face = presenter_detection();
    GazeWarper warper(0.85f);
    for (auto _ : state) {
        std::memcpy(canvas.data.data() + 300 * 1280 * 3, source.data.data() + 300 * 1280 * 3,
                    80 * 1280 * 3);  // rows 300..379 hold both eye boxes
        warper.applied_strength = 0.85f;
        warper.correct(canvas, face);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_GazeCorrectInPlace)->Unit(benchmark::kMicrosecond);

// One iris search on the presenter's left eye.
void BM_IrisTrack(benchmark::State& state) {
    const Frame canvas = render_studio_subject(1280, 720, 0.0f);
    const auto regions = IrisTracker::eye_regions(presenter_detection(), 1280, 720);
    const EyeRegion& r = regions[0];
    for (auto _ : state) {
        IrisEstimate e = IrisTracker::track(canvas, r.center_x, r.center_y, r.radius_x, r.radius_y);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_IrisTrack)->Unit(benchmark::kMicrosecond);

// The two per-pixel warp kernels on the presenter's left eye at the steady strength: the
// reference and the restructured one (same bytes).
template <bool Fast>
void BM_WarpEyeRows(benchmark::State& state) {
    const Frame source = render_studio_subject(1280, 720, 0.0f);
    Frame canvas = source;
    const auto regions = IrisTracker::eye_regions(presenter_detection(), 1280, 720);
    GazeWarper warper(0.85f);
    warper.applied_strength = 0.85f;
    const EyeWarp warp = *warper.plan_eye_warp(regions[0], true, 1280, 720);
    std::vector<std::uint8_t> patch(std::size_t{warp.patch_width()} * warp.patch_height() * 3u);
    copy_eye_patch(source, warp, patch.data());
    for (auto _ : state) {
        if constexpr (Fast)
            warp_eye_rows_fast(canvas, patch.data(), warp, warp.y0, warp.y1 + 1u);
        else
            warp_eye_rows(canvas, patch.data(), warp, warp.y0, warp.y1 + 1u);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_WarpEyeRows<false>)->Name("BM_WarpEyeRowsReference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarpEyeRows<true>)->Name("BM_WarpEyeRowsFast")->Unit(benchmark::kMicrosecond);

}  // namespace
