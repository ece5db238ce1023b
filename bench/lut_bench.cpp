#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "grading/lut3d.hpp"
#include "photos.hpp"
#include "scenes.hpp"

namespace {

using cinlume::Frame;
using cinlume::Lut3d;
using cinlume::LutPreset;

// Arguments: look (0..3 in LutPreset order), picture (0: virtual presenter, 1: uniform noise,
// 2: a photograph of people, 3: a photograph of a building; the photographs at their own sizes).
Frame source_frame(std::int64_t picture) {
    if (picture == 0)
        return cinlume::test::presenter_frame(1.0f);
    if (picture == 2)
        return cinlume::test::read_jpeg(cinlume::test::PHOTOS / "messi5.jpg");
    if (picture == 3)
        return cinlume::test::read_jpeg(cinlume::test::PHOTOS / "building.jpg");
    return cinlume::test::random_frame(cinlume::CANVAS_WIDTH, cinlume::CANVAS_HEIGHT, 12345);
}

const char* picture_name(std::int64_t picture) {
    constexpr const char* NAMES[] = {" presenter", " noise", " people photo", " building photo"};
    return NAMES[picture];
}

// Labels a finished run and adds its time per pixel, which is comparable across pictures of
// different sizes; a missing photograph makes the run an error instead.
void report(benchmark::State& state, const Frame& source, const std::string& label) {
    if (source.data.empty()) {
        state.SkipWithError("the photograph is missing (opencv-doc)");
        return;
    }
    state.SetLabel(label);
    state.counters["ns/pixel"] = benchmark::Counter(
        static_cast<double>(source.width) * source.height,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
    report(state, source, std::string(cinlume::preset_name(preset)) + picture_name(state.range(1)));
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

void BM_LutApplyAvx512(benchmark::State& state) {
    if (!cinlume::runs_here(cinlume::KernelVariant::Avx512)) {
        state.SkipWithError("this CPU has no AVX-512");
        return;
    }
    run_apply(state, [](const Lut3d& lut, Frame& f) {
        cinlume::lut_apply_avx512(lut.kernel_tables(), f.data.data(), f.data.size() / 3);
    });
}

void BM_LutApplyReference(benchmark::State& state) {
    run_apply(state, [](const Lut3d& lut, Frame& f) { cinlume::lut_apply_reference(lut, f.data); });
}

// A smooth look of `size` points per axis, as a .cube file would give it.
cinlume::LutTable file_table(std::uint32_t size) {
    cinlume::LutTable table;
    table.size = size;
    const float last = static_cast<float>(size - 1);
    for (std::uint32_t i = 0; i < size; ++i)
        for (std::uint32_t j = 0; j < size; ++j)
            for (std::uint32_t k = 0; k < size; ++k) {
                const float r = static_cast<float>(i) / last;
                const float g = static_cast<float>(j) / last;
                const float b = static_cast<float>(k) / last;
                table.entries.push_back({r * r * 0.3f + r * 0.7f, g * 0.9f + b * 0.1f, b * b});
            }
    return table;
}

// Arguments: grid points per axis, layout (0: the one apply_bytes picks, 1: red planes,
// 2: cells), picture (as for the looks: the presenter, noise and the two photographs, so a file
// compares with the preset on each). The fastest kernel this CPU runs.
void BM_LutFileApply(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const Lut3d lut = Lut3d::from_table(file_table(size));
    const auto layout = static_cast<cinlume::LutKernelTables::Layout>(state.range(1));
    const cinlume::LutKernelTables tables =
        state.range(1) == 0 ? lut.kernel_tables() : cinlume::lut_kernel_tables(lut, layout);
    const Frame source = source_frame(state.range(2));
    Frame work = source.copy();
    const bool avx2 = lut.variant() == cinlume::KernelVariant::Avx2;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data.data(), source.data.data(), source.data.size());
        state.ResumeTiming();
        if (avx2)
            cinlume::lut_apply_avx2(tables, work.data.data(), work.data.size() / 3);
        else
            cinlume::lut_apply_sse2(tables, work.data.data(), work.data.size() / 3);
        benchmark::DoNotOptimize(work.data.data());
        benchmark::ClobberMemory();
    }
    const char* layouts[] = {"picked", "red planes", "cells"};
    report(state, source,
           std::to_string(size) + "^3 " + layouts[state.range(1)] + picture_name(state.range(2)));
}

void BM_LutBuild(benchmark::State& state) {
    for (auto _ : state) {
        Lut3d lut = Lut3d::build(LutPreset::TealAndOrange);
        benchmark::DoNotOptimize(lut.table().data());
    }
}

void looks_and_pictures(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LutApply)->Apply(looks_and_pictures);
BENCHMARK(BM_LutApplySse2)->Apply(looks_and_pictures);
BENCHMARK(BM_LutApplyAvx2)->Apply(looks_and_pictures);
BENCHMARK(BM_LutApplyAvx512)->Apply(looks_and_pictures);
BENCHMARK(BM_LutApplyReference)->Apply(looks_and_pictures);
BENCHMARK(BM_LutFileApply)
    ->ArgsProduct({{17, 33, 65}, {0, 1, 2}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LutBuild)->Unit(benchmark::kMillisecond);

}  // namespace
