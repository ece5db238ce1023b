#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "grading/relight.hpp"
#include "grading/skin_smooth.hpp"
#include "scenes.hpp"

namespace {

using cinlume::FaceDetection;
using cinlume::Frame;
using cinlume::NormRect;
namespace test = cinlume::test;

struct Scene {
    Frame canvas;
    std::optional<FaceDetection> face;
    std::string label;
};

// Scenes (benchmark argument):
// 0: the camera frame at elapsed time 0 with its detector box (216 x 176 pixels);
// 1: the same frame with a box 40 % of the canvas wide, head and backdrop (512 x 360);
// 2: the canvas of the auto-framer after 3 s of virtual time, with its canvas detection, as the
//    pipeline sees it once the cameraman has closed in on the face.
Scene make_scene(std::int64_t which) {
    if (which == 0)
        return {test::presenter_frame(), test::presenter_detection(), "detector box"};
    if (which == 1) {
        return {test::presenter_frame(), FaceDetection::from_box({0.3f, 0.25f, 0.4f, 0.5f}),
                "40% box"};
    }
    test::FramedPresenter framed = test::framed_presenter(181);
    return {std::move(framed.canvas), framed.face, "framed presenter"};
}

std::string rect_label(const Scene& s) {
    const auto rect = cinlume::smoothing_rect(s.canvas.width, s.canvas.height, s.face);
    if (!rect)
        return s.label + " (no face rectangle)";
    return s.label + " " + std::to_string(rect->width) + "x" + std::to_string(rect->height);
}

// Runs `op` on a fresh copy of the scene's canvas each round (the copy is not timed).
template <typename Op>
void run_on_scene(benchmark::State& state, const Scene& scene, Op op) {
    Frame work = scene.canvas.copy();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data.data(), scene.canvas.data.data(), scene.canvas.data.size());
        state.ResumeTiming();
        op(work, scene.face);
        benchmark::DoNotOptimize(work.data.data());
        benchmark::ClobberMemory();
    }
}

// The smoothing as SkinSmoother sets it up: `rows(frame, rect, max_blend)` on the face's
// rectangle of a fresh copy each round, at the default strength; nothing without a rectangle.
template <typename Rows>
void run_smoothing(benchmark::State& state, const Scene& scene, Rows rows) {
    const float max_blend = cinlume::SkinSmoother{}.smoothing_strength() * 0.7f;
    run_on_scene(state, scene, [&](Frame& f, const auto& face) {
        if (const auto rect = cinlume::smoothing_rect(f.width, f.height, face))
            rows(f, *rect, max_blend);
    });
}

// Argument 1: 0 the SSE2 kernel, 1 the AVX2 one.
bool pick_isa(benchmark::State& state, cinlume::KernelVariant& isa) {
    isa = state.range(1) == 0 ? cinlume::KernelVariant::Sse2 : cinlume::KernelVariant::Avx2;
    if (cinlume::runs_here(isa))
        return true;
    state.SkipWithError("AVX2 not supported by this CPU");
    return false;
}

std::string isa_name(cinlume::KernelVariant isa) {
    return std::string(cinlume::kernel_variant_name(isa));
}

// The stage as SkinSmoother runs it on one thread: planar guide copy and the smoothing rows.
void BM_SmoothSkin(benchmark::State& state) {
    cinlume::KernelVariant isa{};
    if (!pick_isa(state, isa))
        return;
    const Scene scene = make_scene(state.range(0));
    run_smoothing(state, scene, [&](Frame& f, const cinlume::PixelRect& rect, float max_blend) {
        const cinlume::PlanarGuide guide = cinlume::copy_planar_guide(f, rect, isa);
        if (isa == cinlume::KernelVariant::Avx2) {
            cinlume::smooth_skin_rows_avx2(f, guide, rect, max_blend, 0, rect.height);
        } else {
            cinlume::smooth_skin_rows_sse2(f, guide, rect, max_blend, 0, rect.height);
        }
    });
    state.SetLabel(rect_label(scene) + " " + isa_name(isa));
}
BENCHMARK(BM_SmoothSkin)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// The readable reference kernel the fast one is proven against.
void BM_SmoothSkinReference(benchmark::State& state) {
    const Scene scene = make_scene(state.range(0));
    run_smoothing(state, scene, [](Frame& f, const cinlume::PixelRect& rect, float max_blend) {
        const Frame guide = cinlume::copy_guide(f, rect);
        cinlume::smooth_skin_rows_reference(f, guide, rect, max_blend, 0, rect.height);
    });
    state.SetLabel(rect_label(scene));
}
BENCHMARK(BM_SmoothSkinReference)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Relighting as the pipeline runs it: the light prepared once per frame, then bands of 8 rows.
void BM_Relight(benchmark::State& state) {
    cinlume::KernelVariant isa{};
    if (!pick_isa(state, isa))
        return;
    const Scene scene = make_scene(0);
    const float strength = cinlume::Relighter{}.relight_strength();
    run_on_scene(state, scene, [&](Frame& f, const auto& face) {
        const cinlume::RelightPlan plan =
            cinlume::plan_relight(cinlume::key_light(f.width, f.height, face, strength), f.width);
        const cinlume::Relighter relighter(isa);
        for (std::uint32_t y = 0; y < f.height; y += 8)
            relighter.relight_rows(f, plan, y, std::min(y + 8, f.height));
    });
    state.SetLabel(isa_name(isa));
}
BENCHMARK(BM_Relight)->ArgsProduct({{0}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_RelightReference(benchmark::State& state) {
    const Scene scene = make_scene(0);
    const float strength = cinlume::Relighter{}.relight_strength();
    run_on_scene(state, scene, [&](Frame& f, const auto& face) {
        cinlume::relight_rows_reference(f, cinlume::key_light(f.width, f.height, face, strength), 0,
                                        f.height);
    });
}
BENCHMARK(BM_RelightReference)->Unit(benchmark::kMillisecond);

}  // namespace
