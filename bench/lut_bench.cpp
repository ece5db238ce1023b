#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "grading/lut3d.hpp"
#include "scenes.hpp"

namespace {

using cinlume::Frame;
using cinlume::Lut3d;
using cinlume::LutPreset;

// Arguments: look (0..3 in LutPreset order), picture (0: virtual presenter, 1: uniform noise).
Frame source_frame(std::int64_t picture) {
    if (picture == 0)
        return cinlume::test::presenter_frame(1.0f);
    return cinlume::test::random_frame(cinlume::CANVAS_WIDTH, cinlume::CANVAS_HEIGHT, 12345);
}

template <typename Kernel>
void run_apply(benchmark::State& state, Kernel kernel) {
    const auto preset = static_cast<LutPreset>(state.range(0));
    const Lut3d lut = Lut3d::build(preset);
    const Frame source = source_frame(state.range(1));
    Frame work = source.copy();
    for (auto _ : state) {
        // Grade the same picture every time, not the graded result of the last round.
        state.PauseTiming();
        std::memcpy(work.data.data(), source.data.data(), source.data.size());
        state.ResumeTiming();
        kernel(lut, work);
        benchmark::DoNotOptimize(work.data.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(cinlume::preset_name(preset)) +
                   (state.range(1) == 0 ? " presenter" : " noise"));
}

// The production path: apply_bytes with the kernel chosen for this CPU.
void BM_LutApply(benchmark::State& state) {
    run_apply(state, [](const Lut3d& lut, Frame& f) { lut.apply(f); });
}

void BM_LutApplySse2(benchmark::State& state) {
    run_apply(state, [](const Lut3d& lut, Frame& f) {
        cinlume::lut_apply_sse2(lut.kernel_tables(), f.data.data(), f.data.size() / 3);
    });
}

void BM_LutApplyAvx2(benchmark::State& state) {
    if (!cinlume::runs_here(cinlume::KernelVariant::Avx2)) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    run_apply(state, [](const Lut3d& lut, Frame& f) {
        cinlume::lut_apply_avx2(lut.kernel_tables(), f.data.data(), f.data.size() / 3);
    });
}

void BM_LutApplyReference(benchmark::State& state) {
    run_apply(state, [](const Lut3d& lut, Frame& f) { cinlume::lut_apply_reference(lut, f.data); });
}

void BM_LutBuild(benchmark::State& state) {
    for (auto _ : state) {
        Lut3d lut = Lut3d::build(LutPreset::TealAndOrange);
        benchmark::DoNotOptimize(lut.table().data());
    }
}

void looks_and_pictures(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LutApply)->Apply(looks_and_pictures);
BENCHMARK(BM_LutApplySse2)->Apply(looks_and_pictures);
BENCHMARK(BM_LutApplyAvx2)->Apply(looks_and_pictures);
BENCHMARK(BM_LutApplyReference)->Apply(looks_and_pictures);
BENCHMARK(BM_LutBuild)->Unit(benchmark::kMillisecond);

}  // namespace
