#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/virtual_camera.hpp"
#include "grading/lut3d.hpp"
#include "image/canvas.hpp"
#include "pipeline/video_pipeline.hpp"

namespace cinlume {
namespace {

Rgb grade(const Lut3d& lut, Rgb in) {
    Frame f = Frame::new_frame(1, 1);
    f.set_pixel(0, 0, in);
    lut.apply(f);
    return f.get_pixel(0, 0);
}

std::size_t index_of(std::uint32_t i, std::uint32_t j, std::uint32_t k) {
    return (static_cast<std::size_t>(i) * 17 + j) * 17 + k;
}

TEST(Lut3d, NoneIsTheIdentityGridBlueFastest) {
    const Lut3d lut = Lut3d::build(LutPreset::None);
    ASSERT_EQ(lut.size(), 17u);
    ASSERT_EQ(lut.table().size(), 4913u);
    for (std::uint32_t i = 0; i < 17; ++i)
        for (std::uint32_t j = 0; j < 17; ++j)
            for (std::uint32_t k = 0; k < 17; ++k) {
                const std::array<float, 3> want{i * 0.0625f, j * 0.0625f, k * 0.0625f};
                ASSERT_EQ(lut.table()[index_of(i, j, k)], want) << i << "," << j << "," << k;
            }
    EXPECT_EQ(lut.table()[1], (std::array<float, 3>{0.0f, 0.0f, 0.0625f}));
    EXPECT_EQ(lut.table()[4912], (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
}

TEST(Lut3d, TealAndOrangeGreyAndWhiteEntries) {
    const Lut3d lut = Lut3d::build(LutPreset::TealAndOrange);
    // Grey (0.5, 0.5, 0.5): shadow and highlight weights 0.25 each, then the S-curve.
    const float l = (0.299f * 0.5f + 0.587f * 0.5f) + 0.114f * 0.5f;
    const float s = (1.0f - l) * (1.0f - l);
    const float h = l * l;
    auto curve = [](float c) { return (c * c) * (3.0f - 2.0f * c); };
    const std::array<float, 3> grey = lut.table()[index_of(8, 8, 8)];
    EXPECT_EQ(grey[0], curve(0.5f * (1.0f + (-0.25f) * s) + 0.12f * h));
    EXPECT_EQ(grey[1], curve(0.5f * (1.0f + 0.05f * s)));
    EXPECT_EQ(grey[2], curve(0.5f * (1.0f + 0.35f * s) + (-0.10f) * h));
    EXPECT_NEAR(grey[0], 0.4981f, 5e-5f);
    EXPECT_NEAR(grey[1], 0.5094f, 5e-5f);
    EXPECT_NEAR(grey[2], 0.5281f, 5e-5f);

    const std::array<float, 3> white = lut.table()[index_of(16, 16, 16)];
    EXPECT_EQ(white[0], 1.0f);
    EXPECT_EQ(white[1], 1.0f);
    EXPECT_NEAR(white[2], 0.972f, 5e-4f);
}

struct PixelCase {
    LutPreset preset;
    Rgb in;
    Rgb out;
};

TEST(Lut3d, GradesKnownPixels) {
    const PixelCase cases[] = {
        {LutPreset::CleanMinimal, {0, 0, 0}, {0, 0, 0}},
        {LutPreset::CleanMinimal, {128, 128, 128}, {128, 128, 128}},
        {LutPreset::WarmStudio, {0, 0, 0}, {5, 3, 0}},
        {LutPreset::WarmStudio, {255, 255, 255}, {255, 255, 240}},
        {LutPreset::FilmPunch, {255, 255, 255}, {255, 255, 255}},
        {LutPreset::FilmPunch, {128, 128, 128}, {128, 128, 128}},
        {LutPreset::FilmPunch, {10, 10, 10}, {11, 10, 11}},
        {LutPreset::TealAndOrange, {255, 255, 255}, {255, 255, 248}},
        {LutPreset::TealAndOrange, {200, 120, 80}, {223, 118, 57}},
        {LutPreset::WarmStudio, {200, 120, 80}, {221, 126, 75}},
        {LutPreset::CleanMinimal, {200, 120, 80}, {211, 119, 73}},
        {LutPreset::FilmPunch, {200, 120, 80}, {215, 115, 65}},
    };
    for (const PixelCase& c : cases) {
        const Lut3d lut = Lut3d::build(c.preset);
        EXPECT_EQ(grade(lut, c.in), c.out) << preset_name(c.preset) << " " << int(c.in[0]) << ","
                                           << int(c.in[1]) << "," << int(c.in[2]);
    }
}

TEST(Lut3d, CleanMinimalKeepsEveryGreyGrey) {
    const Lut3d lut = Lut3d::build(LutPreset::CleanMinimal);
    Frame f = Frame::new_frame(256, 1);
    for (std::uint32_t v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        f.set_pixel(v, 0, {c, c, c});
    }
    lut.apply(f);
    for (std::uint32_t v = 0; v < 256; ++v) {
        const Rgb out = f.get_pixel(v, 0);
        EXPECT_TRUE(out[0] == out[1] && out[1] == out[2]) << v;
    }
}

// Bytes after the last whole pixel of a range are never written, whatever their value.
TEST(Lut3d, TrailingPartialPixelIsLeftAlone) {
    const Lut3d lut = Lut3d::build(LutPreset::WarmStudio);
    for (std::size_t extra : {1u, 2u}) {
        Frame f;
        f.width = 2;
        f.height = 1;
        f.data = ByteBuffer(6 + extra);  // two black pixels, then the partial pixel
        for (std::size_t i = 6; i < f.data.size(); ++i)
            f.data[i] = 77;
        lut.apply(f);
        const std::vector<std::uint8_t> bytes(f.data.begin(), f.data.end());
        std::vector<std::uint8_t> want{5, 3, 0, 5, 3, 0};
        want.resize(6 + extra, 77);
        EXPECT_EQ(bytes, want) << extra;
    }
}

// Row bands graded separately, in any order, give the whole frame's bytes.
TEST(Lut3d, RowBandsGradeLikeTheWholeFrame) {
    const Lut3d lut = Lut3d::build(LutPreset::TealAndOrange);
    Frame whole = render_studio_subject(CANVAS_WIDTH, CANVAS_HEIGHT, 2.0f);
    Frame bands = whole.copy();
    lut.apply(whole);
    const std::size_t split = std::size_t{361} * CANVAS_WIDTH * 3;
    const std::span<std::uint8_t> all = bands.data;
    lut.apply_bytes(all.subspan(split));
    lut.apply_bytes(all.first(split));
    EXPECT_EQ(bands.data, whole.data);
}

constexpr LutPreset ALL_PRESETS[] = {LutPreset::TealAndOrange, LutPreset::WarmStudio,
                                     LutPreset::CleanMinimal, LutPreset::FilmPunch,
                                     LutPreset::None};

// The fast kernels on every colour and on short ranges, beyond the shared variant checks.
struct FastVariant {
    const char* name;
    void (*kernel)(const LutKernelTables&, std::uint8_t*, std::size_t);
};

void PrintTo(const FastVariant& v, std::ostream* os) {
    *os << v.name;
}

const FastVariant VARIANTS[] = {
    {"sse2", lut_apply_sse2}, {"avx2", lut_apply_avx2}, {"avx512", lut_apply_avx512}};
// A new grading variant must join these proofs too, not only the shared checks.
static_assert(std::size(VARIANTS) == LUT_VARIANTS.size() - 1);

class LutFastKernel : public ::testing::TestWithParam<FastVariant> {
  protected:
    void SetUp() override {
        const std::string_view name = GetParam().name;
        if (name == "avx2" && !runs_here(KernelVariant::Avx2))
            GTEST_SKIP() << "this CPU has no AVX2";
        if (name == "avx512" && !runs_here(KernelVariant::Avx512))
            GTEST_SKIP() << "this CPU has no AVX-512";
    }
    void run(const Lut3d& lut, std::span<std::uint8_t> bytes) const {
        GetParam().kernel(lut.kernel_tables(), bytes.data(), bytes.size() / 3);
    }
};

INSTANTIATE_TEST_SUITE_P(Variants, LutFastKernel, ::testing::ValuesIn(VARIANTS),
                         [](const auto& info) { return std::string(info.param.name); });

// Grades `bytes` with the reference and with `fast`; the index of the first differing pixel,
// or -1.
template <typename Fast>
std::int64_t first_difference(const Lut3d& lut, const std::vector<std::uint8_t>& bytes, Fast fast) {
    std::vector<std::uint8_t> reference = bytes;
    std::vector<std::uint8_t> graded = bytes;
    lut_apply_reference(lut, reference);
    fast(std::span<std::uint8_t>(graded));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (reference[i] != graded[i])
            return static_cast<std::int64_t>(i / 3);
    return -1;
}

// Every colour in the optimised build: a complete proof for the five tables. Unoptimised and
// sanitizer builds take every 7th red, green and blue value and 255 to stay quick; that still
// reaches every grid cell of every axis (cells are about 16 byte values wide) with varied
// fractions, and the last table entry.
TEST_P(LutFastKernel, MatchesReferenceOnEveryColour) {
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
    constexpr std::uint32_t stride = 1;
#else
    constexpr std::uint32_t stride = 7;
#endif
    std::vector<std::uint8_t> values;
    for (std::uint32_t v = 0; v < 256; v += stride)
        values.push_back(static_cast<std::uint8_t>(v));
    if (values.back() != 255)
        values.push_back(255);  // the last grid cell and table entry
    std::vector<std::uint8_t> colours;
    for (std::uint8_t r : values)
        for (std::uint8_t g : values)
            for (std::uint8_t b : values)
                colours.insert(colours.end(), {r, g, b});
    for (LutPreset preset : ALL_PRESETS) {
        const Lut3d lut = Lut3d::build(preset);
        ASSERT_FALSE(lut.kernel_tables().empty()) << "build prepares the fast kernel";
        const std::int64_t at =
            first_difference(lut, colours, [&](std::span<std::uint8_t> b) { run(lut, b); });
        EXPECT_EQ(at, -1) << preset_name(preset) << " colour " << int(colours[at * 3]) << ","
                          << int(colours[at * 3 + 1]) << "," << int(colours[at * 3 + 2]);
    }
}

// Short ranges (the pair loop's tail) followed by bytes the kernel must leave alone: each
// length from 0 to 9 pixels, at every start offset within a pixel, on varied colours.
TEST_P(LutFastKernel, ShortRangesGradeOnlyTheirPixels) {
    const Lut3d lut = Lut3d::build(LutPreset::FilmPunch);
    std::vector<std::uint8_t> source(40);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 53 + 17);
    for (std::size_t start = 0; start < 3; ++start)
        for (std::size_t pixels = 0; pixels <= 9; ++pixels) {
            std::vector<std::uint8_t> want = source;
            std::vector<std::uint8_t> got = source;
            const std::size_t size = pixels * 3;
            lut_apply_reference(lut, std::span<std::uint8_t>(want).subspan(start, size));
            run(lut, std::span<std::uint8_t>(got).subspan(start, size));
            EXPECT_EQ(got, want) << start << " " << pixels;
        }
}

// The presenter at three moments; at a quarter of the canvas size in unoptimised builds.
TEST_P(LutFastKernel, MatchesReferenceOnPresenterFrames) {
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
    constexpr std::uint32_t shrink = 1;
#else
    constexpr std::uint32_t shrink = 4;
#endif
    for (float t : {0.0f, 1.7f, 4.2f}) {
        const Frame f = render_studio_subject(CANVAS_WIDTH / shrink, CANVAS_HEIGHT / shrink, t);
        const std::vector<std::uint8_t> bytes(f.data.begin(), f.data.end());
        for (LutPreset preset : ALL_PRESETS) {
            const Lut3d lut = Lut3d::build(preset);
            EXPECT_EQ(first_difference(lut, bytes, [&](std::span<std::uint8_t> b) { run(lut, b); }),
                      -1)
                << preset_name(preset) << " t=" << t;
        }
    }
}

// File tables of several sizes, with and without a domain, in both layouts of the fast kernels:
// every 5th red, green and blue value and 255, which reaches every grid cell of a 33^3 table
// (cells are about 8 byte values wide) and varied fractions.
TEST_P(LutFastKernel, FileTablesMatchReferenceInBothLayouts) {
    using Layout = LutKernelTables::Layout;
    std::vector<std::uint8_t> values;
    for (std::uint32_t v = 0; v < 256; v += 5)
        values.push_back(static_cast<std::uint8_t>(v));  // 0 .. 255
    std::vector<std::uint8_t> colours;
    for (std::uint8_t r : values)
        for (std::uint8_t g : values)
            for (std::uint8_t b : values)
                colours.insert(colours.end(), {r, g, b});
    struct TableCase {
        std::uint32_t size;
        std::array<float, 3> lo;
        std::array<float, 3> hi;
    };
    const TableCase cases[] = {
        {2, {0, 0, 0}, {1, 1, 1}},
        {3, {0.2f, 0.0f, -0.5f}, {0.7f, 1.0f, 1.5f}},
        {33, {0, 0, 0}, {1, 1, 1}},
        {65, {0.0f, 0.1f, 0.0f}, {1.0f, 0.9f, 1.0f}},
    };
    for (const TableCase& c : cases) {
        std::mt19937 rng(c.size);
        std::uniform_real_distribution<float> component(-0.2f, 1.2f);
        LutTable table{.size = c.size, .domain_min = c.lo, .domain_max = c.hi};
        table.entries.resize(static_cast<std::size_t>(c.size) * c.size * c.size);
        for (auto& entry : table.entries)
            entry = {component(rng), component(rng), component(rng)};
        const Lut3d lut = Lut3d::from_table(table);
        for (Layout layout : {Layout::RedPlanes, Layout::Cells}) {
            const LutKernelTables tables = lut_kernel_tables(lut, layout);
            ASSERT_FALSE(tables.empty());
            const std::int64_t at = first_difference(lut, colours, [&](std::span<std::uint8_t> b) {
                GetParam().kernel(tables, b.data(), b.size() / 3);
            });
            EXPECT_EQ(at, -1) << c.size << "^3, layout " << static_cast<int>(layout) << ", colour "
                              << int(colours[at * 3]) << "," << int(colours[at * 3 + 1]) << ","
                              << int(colours[at * 3 + 2]);
        }
    }
}

// apply_bytes (whichever kernel it picked) on a presenter frame.
TEST(Lut3d, ApplyBytesMatchesReference) {
    const Frame f = render_studio_subject(CANVAS_WIDTH / 4, CANVAS_HEIGHT / 4, 1.0f);
    const std::vector<std::uint8_t> bytes(f.data.begin(), f.data.end());
    for (LutPreset preset : ALL_PRESETS) {
        const Lut3d lut = Lut3d::build(preset);
        EXPECT_EQ(
            first_difference(lut, bytes, [&](std::span<std::uint8_t> b) { lut.apply_bytes(b); }),
            -1)
            << preset_name(preset);
    }
}

// The pipeline skips grading for None: the canvas is exactly the relit canvas.
TEST(Lut3d, PipelineLeavesTheCanvasUngradedForNone) {
    PipelineSettings settings;
    settings.lut_preset = LutPreset::None;
    VideoPipeline pipeline(settings, std::make_unique<VirtualCamera>(CANVAS_WIDTH, CANVAS_HEIGHT));
    Frame canvas = render_studio_subject(CANVAS_WIDTH, CANVAS_HEIGHT, 0.5f);
    Frame relit = canvas.copy();
    SkinSmoother().smooth_skin(relit, std::nullopt);
    Relighter().relight(relit, std::nullopt);
    pipeline.process_canvas(canvas, std::nullopt);
    EXPECT_EQ(canvas.data, relit.data);
}

}  // namespace
}  // namespace cinlume
