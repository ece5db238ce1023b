// The fast skin kernels (used by SkinSmoother) against the reference kernels: same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>

#include "image/pixel_math.hpp"
#include "capture/virtual_camera.hpp"
#include "grading/skin_smooth.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {

// Readable test names and messages for the parameterised tests.
void PrintTo(SkinKernelIsa isa, std::ostream* os) {
    *os << (isa == SkinKernelIsa::Avx2 ? "AVX2" : "SSE2");
}

namespace {

const SkinSmoother kSmoother;

// Smoothing and relighting by the reference kernels, as SkinSmoother would run them.
Frame reference_stage(const Frame& input, const std::optional<FaceDetection>& face) {
    Frame canvas = input.copy();
    if (const auto rect = smoothing_rect(canvas.width, canvas.height, face)) {
        const Frame guide = copy_guide(canvas, *rect);
        smooth_skin_rows_reference(canvas, guide, *rect, kSmoother.smoothing_strength * 0.7f, 0,
                                   rect->height);
    }
    relight_rows_reference(canvas,
                           key_light(canvas.width, canvas.height, face, kSmoother.relight_strength),
                           0, canvas.height);
    return canvas;
}

// The fast kernels of one instruction set, relighting in the pipeline's bands of 8 rows.
Frame fast_stage(const Frame& input, const std::optional<FaceDetection>& face, SkinKernelIsa isa) {
    Frame canvas = input.copy();
    if (const auto rect = smoothing_rect(canvas.width, canvas.height, face)) {
        const PlanarGuide guide = copy_planar_guide(canvas, *rect, isa);
        smooth_skin_rows(canvas, guide, *rect, kSmoother.smoothing_strength * 0.7f, 0, rect->height,
                         isa);
    }
    const RelightPlan plan = plan_relight(
        key_light(canvas.width, canvas.height, face, kSmoother.relight_strength), canvas.width);
    for (std::uint32_t y = 0; y < canvas.height; y += 8)
        relight_rows(canvas, plan, y, std::min(y + 8, canvas.height), isa);
    return canvas;
}

// Each test runs for both builds of the fast kernels; the AVX2 one only where the CPU has it.
class SkinKernelsIsa : public testing::TestWithParam<SkinKernelIsa> {
  protected:
    void SetUp() override {
        if (!skin_kernel_isa_supported(GetParam()))
            GTEST_SKIP() << "this CPU lacks AVX2";
    }
};

INSTANTIATE_TEST_SUITE_P(Builds, SkinKernelsIsa,
                         testing::Values(SkinKernelIsa::Sse2, SkinKernelIsa::Avx2),
                         [](const testing::TestParamInfo<SkinKernelIsa>& info) {
                             return info.param == SkinKernelIsa::Avx2 ? "Avx2" : "Sse2";
                         });

TEST(SkinKernels, SmootherUsesTheBestSupportedBuild) {
    EXPECT_TRUE(skin_kernel_isa_supported(SkinKernelIsa::Sse2));
    EXPECT_EQ(skin_kernel_isa(), skin_kernel_isa_supported(SkinKernelIsa::Avx2)
                                     ? SkinKernelIsa::Avx2
                                     : SkinKernelIsa::Sse2);
    // SkinSmoother's own entry points are the dispatched kernels.
    const Frame captured = render_studio_subject(320, 180, 1.0f);
    const auto face = std::optional<FaceDetection>(FaceDetection{{0.3f, 0.2f, 0.4f, 0.6f}, {}, {}});
    Frame smoother = captured.copy();
    kSmoother.smooth_skin(smoother, face);
    kSmoother.relight(smoother, face);
    EXPECT_EQ(smoother.data, reference_stage(captured, face).data);
}

TEST(SkinKernels, FastRoundingMatchesTheReference) {
    EXPECT_EQ(round_half_up_sat8(0.0f), 0);
    for (float v = 0.5f; v <= 300.0f; v = std::nextafter(v, 1000.0f)) {
        if (round_half_up_sat8(v) != round_sat8(v)) {
            FAIL() << "differs at " << v;
        }
    }
}

TEST_P(SkinKernelsIsa, PresenterThroughTheCameraman) {
    // The pipeline's canvases: the cameraman closing in on the moving presenter, 6 s of virtual
    // time at 15 frames per second, compared every 0.6 s.
    FaceDetector detector;
    AutoFramer framer;
    int compared = 0;
    for (int n = 0; n <= 90; ++n) {
        const Frame captured = render_studio_subject(1280, 720, static_cast<float>(n) / 15.0f);
        framer.update(detector.detect(captured));
        if (n % 9 != 0)
            continue;
        const Frame canvas = framer.render(captured, 1280, 720);
        const std::optional<FaceDetection> face = detector.detect(canvas);
        ASSERT_TRUE(face.has_value()) << n;
        EXPECT_EQ(fast_stage(canvas, face, GetParam()).data, reference_stage(canvas, face).data)
            << n;
        ++compared;
    }
    // Also the camera frame itself, as with the cameraman switched off.
    const Frame captured = render_studio_subject(1280, 720, 2.5f);
    const auto face = detector.detect(captured);
    EXPECT_EQ(fast_stage(captured, face, GetParam()).data, reference_stage(captured, face).data);
}

// A picture of skin-coloured patches with mild noise, edges between patches and a few
// non-skin blocks: smooth regions, edges and skipped pixels all occur.
Frame random_picture(std::mt19937& rng, std::uint32_t w, std::uint32_t h) {
    Frame f = Frame::new_frame(w, h);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::uniform_int_distribution<int> base_r(60, 250), base_g(30, 200), base_b(10, 180);
    const std::uint32_t block = 1 + rng() % 24;
    for (std::uint32_t by = 0; by < h; by += block) {
        for (std::uint32_t bx = 0; bx < w; bx += block) {
            const int r = base_r(rng), g = base_g(rng), b = base_b(rng);
            for (std::uint32_t y = by; y < std::min(h, by + block); ++y)
                for (std::uint32_t x = bx; x < std::min(w, bx + block); ++x)
                    f.set_pixel(x, y,
                                {static_cast<std::uint8_t>(std::clamp(r + noise(rng), 0, 255)),
                                 static_cast<std::uint8_t>(std::clamp(g + noise(rng), 0, 255)),
                                 static_cast<std::uint8_t>(std::clamp(b + noise(rng), 0, 255))});
        }
    }
    return f;
}

TEST_P(SkinKernelsIsa, RandomPicturesAndBoxes) {
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> pos(-0.05f, 0.95f), size(0.02f, 1.2f);
    const std::uint32_t sizes[][2] = {{161, 97}, {37, 23}, {300, 171}, {16, 16}, {1, 1}, {255, 3}};
    for (const auto& sz : sizes) {
        for (int round = 0; round < 6; ++round) {
            const Frame canvas = random_picture(rng, sz[0], sz[1]);
            // Boxes anywhere, often past the right or bottom edge; round 0 at the top-left
            // corner, round 1 the whole canvas, round 2 no face.
            NormRect box{pos(rng), pos(rng), size(rng), size(rng)};
            if (round == 0)
                box = {0.0f, 0.0f, size(rng), size(rng)};
            if (round == 1)
                box = {0.0f, 0.0f, 1.0f, 1.0f};
            std::optional<FaceDetection> face = FaceDetection{box, {}, {}};
            if (round == 2)
                face.reset();
            EXPECT_EQ(fast_stage(canvas, face, GetParam()).data, reference_stage(canvas, face).data)
                << sz[0] << "x" << sz[1] << " box " << box.x << "," << box.y << "," << box.width
                << "," << box.height;
        }
    }
}

TEST_P(SkinKernelsIsa, RowBandsGiveTheWholeResult) {
    // The kernels work on row ranges so a frame can be split across threads.
    std::mt19937 rng(7);
    const Frame canvas = random_picture(rng, 203, 151);
    const auto face =
        std::optional<FaceDetection>(FaceDetection{{0.1f, 0.05f, 0.7f, 0.9f}, {}, {}});
    const PixelRect rect = *smoothing_rect(canvas.width, canvas.height, face);
    const SkinKernelIsa isa = GetParam();
    const PlanarGuide guide = copy_planar_guide(canvas, rect, isa);
    const KeyLight light = key_light(canvas.width, canvas.height, face, 0.25f);
    const RelightPlan plan = plan_relight(light, canvas.width);

    Frame whole = canvas.copy();
    smooth_skin_rows(whole, guide, rect, 0.42f, 0, rect.height, isa);
    relight_rows(whole, plan, 0, whole.height, isa);
    for (const std::uint32_t split : {1u, 2u, 3u, 70u, rect.height - 1}) {
        Frame banded = canvas.copy();
        smooth_skin_rows(banded, guide, rect, 0.42f, 0, split, isa);
        smooth_skin_rows(banded, guide, rect, 0.42f, split, rect.height, isa);
        relight_rows(banded, plan, 0, split, isa);
        relight_rows(banded, plan, split, banded.height, isa);
        EXPECT_EQ(banded.data, whole.data) << split;
    }

    // A light prepared for another width is prepared again for this canvas, as is a bare light.
    Frame reference = canvas.copy();
    relight_rows_reference(reference, light, 0, reference.height);
    for (const std::uint32_t plan_width : {0u, 100u, 1280u}) {
        Frame relit = canvas.copy();
        relight_rows(relit, plan_relight(light, plan_width), 0, relit.height, isa);
        EXPECT_EQ(relit.data, reference.data) << plan_width;
    }
    Frame relit = canvas.copy();
    relight_rows(relit, light, 0, relit.height);
    EXPECT_EQ(relit.data, reference.data);
}

}  // namespace
}  // namespace cinlume
