// Every fast variant of every per-pixel kernel against its reference, on the same inputs: the
// presenter over virtual time (raw and framed), random frames and regions, odd sizes, regions
// touching or crossing the edges, and the row ranges split into bands. A new kernel or variant
// is one row of KERNELS.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "capture/virtual_camera.hpp"
#include "gaze/gaze_warp.hpp"
#include "gaze/iris_tracker.hpp"
#include "grading/lut3d.hpp"
#include "grading/relight.hpp"
#include "grading/skin_smooth.hpp"
#include "image/canvas.hpp"
#include "scenes.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/face_detector.hpp"
#include "tracking/resample.hpp"

namespace cinlume {
namespace {

// A frame and a region of it (normalized; may cross the edges) that a kernel works on.
struct KernelInput {
    std::string label;
    Frame frame;
    NormRect region;
};

std::vector<KernelInput> make_inputs() {
    std::vector<KernelInput> inputs;
    // The presenter over virtual time, with the detector's box.
    FaceDetector detector;
    for (int i = 0; i < 6; ++i) {
        const float t = 1.3f * static_cast<float>(i);
        Frame f = render_studio_subject(CANVAS_WIDTH, CANVAS_HEIGHT, t);
        const auto face = detector.detect(f);
        const NormRect box = face ? face->bbox : NormRect{0.4f, 0.3f, 0.2f, 0.3f};
        inputs.push_back({"presenter t=" + std::to_string(t), std::move(f), box});
    }
    // The presenter as the cameraman frames it, settling over four seconds of frames.
    {
        FaceDetector framing_detector;
        AutoFramer framer;
        for (int i = 0; i <= 240; ++i) {
            const Frame captured =
                render_studio_subject(CANVAS_WIDTH, CANVAS_HEIGHT, static_cast<float>(i) / 60.0f);
            framer.update(framing_detector.detect(captured));
            if (i % 80 != 0)
                continue;
            Frame canvas = framer.render(captured, CANVAS_WIDTH, CANVAS_HEIGHT);
            const auto face = framing_detector.detect(canvas);
            const NormRect box = face ? face->bbox : NormRect{0.3f, 0.2f, 0.4f, 0.5f};
            inputs.push_back({"framed frame " + std::to_string(i), std::move(canvas), box});
        }
    }
    // Random frames and regions, including regions past every edge.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<std::uint32_t> size(2, 260);
    std::uniform_real_distribution<float> pos(-0.3f, 1.1f);
    std::uniform_real_distribution<float> extent(0.0f, 1.3f);
    for (int i = 0; i < 12; ++i) {
        const std::uint32_t w = size(rng);
        const std::uint32_t h = size(rng);
        Frame f = test::random_frame(w, h, rng);
        const NormRect region{pos(rng), pos(rng), extent(rng), extent(rng)};
        inputs.push_back(
            {"random " + std::to_string(w) + "x" + std::to_string(h), std::move(f), region});
    }
    // Odd sizes, the region the whole frame.
    for (auto [w, h] : {std::pair{1u, 1u},
                        {2u, 2u},
                        {3u, 5u},
                        {17u, 9u},
                        {65u, 3u},
                        {5u, 64u},
                        {127u, 1u},
                        {33u, 33u}}) {
        inputs.push_back({"odd " + std::to_string(w) + "x" + std::to_string(h),
                          test::random_frame(w, h, rng), NormRect{0.0f, 0.0f, 1.0f, 1.0f}});
    }
    // Regions touching or crossing the edges of the presenter.
    for (const NormRect region :
         {NormRect{0.0f, 0.0f, 0.3f, 0.4f}, NormRect{0.7f, 0.6f, 0.3f, 0.4f},
          NormRect{-0.1f, -0.1f, 0.3f, 0.3f}, NormRect{0.9f, 0.9f, 0.5f, 0.5f},
          NormRect{0.0f, 0.0f, 1.0f, 1.0f}}) {
        inputs.push_back({"edge region", render_studio_subject(320, 180, 2.0f), region});
    }
    return inputs;
}

const std::vector<KernelInput>& inputs() {
    static const std::vector<KernelInput> all = make_inputs();
    return all;
}

// One kernel as the harness drives it: run `variant` on an input, its row range carried out by
// `rows`, and return the bytes it produced.
using RunKernel = std::vector<std::uint8_t> (*)(KernelVariant variant, const KernelInput& in,
                                                const RowRunner& rows);

std::vector<std::uint8_t> bytes_of(const Frame& f) {
    return {f.data.begin(), f.data.end()};
}

std::vector<std::uint8_t> run_head_row(KernelVariant variant, const KernelInput& in,
                                       const RowRunner& rows) {
    // The head ellipse on the region, painted row by row over the input picture.
    Frame f = in.frame.copy();
    const float w = static_cast<float>(f.width);
    const float h = static_cast<float>(f.height);
    const float cx = (in.region.x + 0.5f * in.region.width) * w;
    const float cy = (in.region.y + 0.5f * in.region.height) * h;
    const float ax = std::max(0.5f * in.region.width * w, 0.5f);
    const float ay = std::max(0.5f * in.region.height * h, 0.5f);
    rows(0, f.height, [&](std::uint32_t begin, std::uint32_t end, unsigned) {
        for (std::uint32_t y = begin; y < end; ++y) {
            if (variant == KernelVariant::Reference) {
                paint_head_row_reference(f, y, 0, f.width - 1, cx, cy, ax, ay);
            } else {
                paint_head_row_sse2(f, y, 0, f.width - 1, cx, cy, ax, ay);
            }
        }
    });
    return bytes_of(f);
}

std::vector<std::uint8_t> run_skin_stats(KernelVariant variant, const KernelInput& in,
                                         const RowRunner&) {
    // A whole-frame statistic: the detector's verdict and held box after two frames (the
    // input, then a black frame that falls back to the held box).
    FaceDetector detector(variant);
    std::vector<std::uint8_t> out;
    auto put = [&](const std::optional<FaceDetection>& d) {
        out.push_back(d.has_value());
        if (d) {
            const float v[6] = {d->bbox.x,      d->bbox.y,     d->bbox.width,
                                d->bbox.height, d->left_eye.x, d->right_eye.y};
            const auto* p = reinterpret_cast<const std::uint8_t*>(v);
            out.insert(out.end(), p, p + sizeof v);
        }
    };
    put(detector.detect(in.frame));
    put(detector.detect(Frame::new_frame(in.frame.width, in.frame.height)));
    return out;
}

std::vector<std::uint8_t> run_resample(KernelVariant variant, const KernelInput& in,
                                       const RowRunner& rows) {
    if (!can_resample(in.frame))
        return {};
    // The canvas starts as the complement of nothing in particular: every byte must be written.
    Frame canvas = Frame::new_frame(160, 90);
    std::memset(canvas.data.data(), 0x5A, canvas.data.size());
    const ResampleGeometry g =
        resample_geometry(in.region, in.frame.width, in.frame.height, canvas.width, canvas.height);
    ColumnTable columns;
    build_column_table(g, canvas.width, columns, variant == KernelVariant::Avx512);
    RowCache caches[MAX_ROW_BANDS];
    rows(0, canvas.height, [&](std::uint32_t begin, std::uint32_t end, unsigned band) {
        switch (variant) {
            case KernelVariant::Reference:
                resample_rows_reference(in.frame, g, canvas, begin, end);
                break;
            case KernelVariant::Avx2:
                resample_rows_avx2(in.frame, g, columns, caches[band], canvas, begin, end);
                break;
            case KernelVariant::Avx512:
                resample_rows_avx512(in.frame, g, columns, caches[band], canvas, begin, end);
                break;
            default:
                resample_rows_sse2(in.frame, g, columns, caches[band], canvas, begin, end);
                break;
        }
    });
    return bytes_of(canvas);
}

std::vector<std::uint8_t> run_warp(KernelVariant variant, const KernelInput& in,
                                   const RowRunner& rows) {
    // Both eyes of a face on the region, at a fully faded-in strength.
    Frame f = in.frame.copy();
    if (f.width == 0 || f.height == 0)
        return {};
    const GazeWarper warper(DEFAULT_GAZE_STRENGTH, variant, DEFAULT_GAZE_STRENGTH);
    const auto regions =
        IrisTracker::eye_regions(FaceDetection::from_box(in.region), f.width, f.height);
    warper.warp_eye(f, regions[0], true, rows);
    warper.warp_eye(f, regions[1], false, rows);
    return bytes_of(f);
}

std::vector<std::uint8_t> run_skin_smooth(KernelVariant variant, const KernelInput& in,
                                          const RowRunner& rows) {
    Frame f = in.frame.copy();
    SkinSmoother(variant).smooth_skin(f, FaceDetection::from_box(in.region), rows);
    return bytes_of(f);
}

std::vector<std::uint8_t> run_relight(KernelVariant variant, const KernelInput& in,
                                      const RowRunner& rows) {
    Frame f = in.frame.copy();
    Relighter(variant).relight(f, FaceDetection::from_box(in.region), rows);
    return bytes_of(f);
}

std::vector<std::uint8_t> run_lut(KernelVariant variant, const KernelInput& in,
                                  const RowRunner& rows) {
    // Every look, one after another on the same rows.
    Frame f = in.frame.copy();
    const std::size_t row_bytes = std::size_t{f.width} * 3;
    for (LutPreset preset : {LutPreset::TealAndOrange, LutPreset::WarmStudio,
                             LutPreset::CleanMinimal, LutPreset::FilmPunch}) {
        const Lut3d lut = Lut3d::build(preset, variant);
        rows(0, f.height, [&](std::uint32_t begin, std::uint32_t end, unsigned) {
            lut.apply_bytes({f.data.data() + begin * row_bytes, (end - begin) * row_bytes});
        });
    }
    return bytes_of(f);
}

// A file look of `size` points per axis over `domain_min`..`domain_max`: random components,
// some outside 0..1 (limited when the stage is built).
LutTable random_lut_table(std::uint32_t size, std::array<float, 3> domain_min,
                          std::array<float, 3> domain_max) {
    std::mt19937 rng(size);
    std::uniform_real_distribution<float> component(-0.1f, 1.1f);
    LutTable table{.size = size, .domain_min = domain_min, .domain_max = domain_max};
    table.entries.resize(static_cast<std::size_t>(size) * size * size);
    for (auto& entry : table.entries)
        entry = {component(rng), component(rng), component(rng)};
    return table;
}

std::vector<std::uint8_t> run_lut_file(KernelVariant variant, const KernelInput& in,
                                       const RowRunner& rows) {
    // Sizes in both layouts (red planes up to 33, cells above), with and without a domain,
    // one after another on the same rows.
    static const std::vector<LutTable> tables = {
        random_lut_table(2, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}),
        random_lut_table(33, {0.1f, -0.2f, 0.0f}, {0.9f, 1.0f, 0.5f}),
        random_lut_table(65, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}),
        random_lut_table(5, {0.25f, 0.0f, 0.0f}, {0.75f, 2.0f, 1.0f}),
    };
    Frame f = in.frame.copy();
    const std::size_t row_bytes = std::size_t{f.width} * 3;
    for (const LutTable& table : tables) {
        const Lut3d lut = Lut3d::from_table(table, variant);
        rows(0, f.height, [&](std::uint32_t begin, std::uint32_t end, unsigned) {
            lut.apply_bytes({f.data.data() + begin * row_bytes, (end - begin) * row_bytes});
        });
    }
    return bytes_of(f);
}

struct KernelFamily {
    const char* name;
    std::span<const KernelVariant> variants;
    RunKernel run;
};

const KernelFamily KERNELS[] = {
    {"head_row", HEAD_ROW_VARIANTS, run_head_row},
    {"skin_stats", SKIN_STATS_VARIANTS, run_skin_stats},
    {"resample", RESAMPLE_VARIANTS, run_resample},
    {"warp", WARP_VARIANTS, run_warp},
    {"skin_smooth", SKIN_SMOOTH_VARIANTS, run_skin_smooth},
    {"relight", RELIGHT_VARIANTS, run_relight},
    {"lut", LUT_VARIANTS, run_lut},
    {"lut_file", LUT_VARIANTS, run_lut_file},
};

struct VariantCase {
    const KernelFamily* family;
    KernelVariant variant;
};

std::vector<VariantCase> variant_cases() {
    std::vector<VariantCase> cases;
    for (const KernelFamily& family : KERNELS)
        for (KernelVariant v : family.variants)
            if (v != KernelVariant::Reference)
                cases.push_back({&family, v});
    return cases;
}

// The reference result of a family on an input, computed once.
const std::vector<std::uint8_t>& reference_result(const KernelFamily& family, std::size_t input) {
    static std::map<std::pair<const KernelFamily*, std::size_t>, std::vector<std::uint8_t>> cache;
    auto [it, fresh] = cache.try_emplace({&family, input});
    if (fresh)
        it->second = family.run(KernelVariant::Reference, inputs()[input], run_rows_here);
    return it->second;
}

// Carries out a row range in bands cut at the given fractions of it, alternating the band index,
// one band after another.
struct BandedRows {
    std::vector<float> cuts;
    void operator()(std::uint32_t begin, std::uint32_t end, const RowJob& job) const {
        std::uint32_t at = begin;
        unsigned band = 0;
        for (float cut : cuts) {
            const auto to =
                begin + static_cast<std::uint32_t>(cut * static_cast<float>(end - begin));
            if (to <= at || to >= end)
                continue;
            job(at, to, band);
            band = 1 - band;
            at = to;
        }
        job(at, end, band);
    }
};

std::string first_difference(const std::vector<std::uint8_t>& a,
                             const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " +
                   std::to_string(b[i]);
    return "none";
}

class KernelVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(KernelVariants, SameBytesAsTheReference) {
    const auto [family, variant] = GetParam();
    if (!runs_here(variant))
        GTEST_SKIP() << "this CPU does not run " << kernel_variant_name(variant);
    const BandedRows halves{{0.5f}};
    const BandedRows uneven{{0.13f, 0.4f, 0.41f, 0.9f}};
    for (std::size_t i = 0; i < inputs().size(); ++i) {
        const KernelInput& in = inputs()[i];
        const std::vector<std::uint8_t>& want = reference_result(*family, i);
        const auto whole = family->run(variant, in, run_rows_here);
        ASSERT_TRUE(whole == want) << in.label << ": " << first_difference(whole, want);
        const auto in_halves = family->run(variant, in, halves);
        ASSERT_TRUE(in_halves == want)
            << in.label << " in two bands: " << first_difference(in_halves, want);
        const auto in_bands = family->run(variant, in, uneven);
        ASSERT_TRUE(in_bands == want)
            << in.label << " in uneven bands: " << first_difference(in_bands, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelVariants, ::testing::ValuesIn(variant_cases()),
                         [](const ::testing::TestParamInfo<VariantCase>& info) {
                             return std::string(info.param.family->name) + "_" +
                                    std::string(kernel_variant_name(info.param.variant));
                         });

TEST(KernelVariants, ReferencesInBandsGiveTheWholeResult) {
    // Guards the harness itself: banding must not change what a reference produces.
    const BandedRows uneven{{0.13f, 0.4f, 0.41f, 0.9f}};
    for (const KernelFamily& family : KERNELS)
        for (std::size_t i = 0; i < inputs().size(); ++i)
            ASSERT_TRUE(family.run(KernelVariant::Reference, inputs()[i], uneven) ==
                        reference_result(family, i))
                << family.name << ", " << inputs()[i].label;
}

TEST(KernelVariants, StagesTakeTheFastestVariantThisMachineRuns) {
    const KernelVariant best =
        runs_here(KernelVariant::Avx2) ? KernelVariant::Avx2 : KernelVariant::Sse2;
    EXPECT_EQ(SkinSmoother().variant(), best);
    EXPECT_EQ(Relighter().variant(), best);
    EXPECT_EQ(Lut3d::build(LutPreset::None).variant(),
              runs_here(KernelVariant::Avx512) ? KernelVariant::Avx512 : best);
    EXPECT_EQ(AutoFramer().variant(),
              runs_here(KernelVariant::Avx512) ? KernelVariant::Avx512 : best);
    EXPECT_EQ(GazeWarper(DEFAULT_GAZE_STRENGTH).variant(),
              runs_here(KernelVariant::Avx2) ? KernelVariant::Avx2 : KernelVariant::Scalar);
    EXPECT_EQ(FaceDetector().variant(), KernelVariant::Scalar);
}

}  // namespace
}  // namespace cinlume
