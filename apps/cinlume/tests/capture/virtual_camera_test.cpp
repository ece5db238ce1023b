#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "capture/virtual_camera.hpp"
#include "scenes.hpp"

namespace cinlume {
namespace {

int count_colour(const Frame& f, Rgb c) {
    int n = 0;
    for (std::uint32_t y = 0; y < f.height; ++y)
        for (std::uint32_t x = 0; x < f.width; ++x)
            n += f.get_pixel(x, y) == c;
    return n;
}

TEST(VirtualCamera, PictureAtTimeZero) {
    const Frame f = render_studio_subject(1280, 720, 0.0f);
    const Rgb backdrop_top{25, 30, 45};
    const Rgb skin_centre{228, 185, 155};
    const Rgb white{245, 245, 250};
    const Rgb iris{30, 20, 15};

    EXPECT_EQ(f.get_pixel(0, 0), backdrop_top);
    EXPECT_EQ(f.get_pixel(0, 719), (Rgb{39, 49, 74}));
    EXPECT_EQ(f.get_pixel(640, 360), skin_centre);
    EXPECT_EQ(f.get_pixel(640, 231), (Rgb{171, 139, 116}));
    EXPECT_EQ(f.get_pixel(640, 300), (Rgb{215, 175, 146}));
    EXPECT_EQ(f.get_pixel(586, 341), iris);
    EXPECT_EQ(f.get_pixel(694, 341), iris);
    EXPECT_EQ(f.get_pixel(586, 350), iris);
    EXPECT_EQ(f.get_pixel(586, 333), white);
    EXPECT_EQ(f.get_pixel(600, 341), white);
    EXPECT_EQ(count_colour(f, white), 746);
    EXPECT_EQ(count_colour(f, iris), 298);

    // The head's box is rows 230..489 and columns 486..793; on the centre lines the ellipse
    // itself covers rows 231..489 and columns 487..793.
    auto is_backdrop = [&](std::uint32_t x, std::uint32_t y) {
        return f.get_pixel(x, y) == f.get_pixel(0, y);
    };
    EXPECT_TRUE(is_backdrop(640, 230));
    EXPECT_FALSE(is_backdrop(640, 231));
    EXPECT_FALSE(is_backdrop(640, 489));
    EXPECT_TRUE(is_backdrop(640, 490));
    EXPECT_TRUE(is_backdrop(486, 360));
    EXPECT_FALSE(is_backdrop(487, 360));
    EXPECT_FALSE(is_backdrop(793, 360));
    EXPECT_TRUE(is_backdrop(794, 360));
}

TEST(VirtualCamera, RenderIsPureAndMoves) {
    EXPECT_EQ(render_studio_subject(1280, 720, 1.25f).data,
              render_studio_subject(1280, 720, 1.25f).data);
    EXPECT_FALSE(render_studio_subject(1280, 720, 0.0f).data ==
                 render_studio_subject(1280, 720, 1.0f).data);
    const Frame tiny = render_studio_subject(1, 1, 0.0f);
    EXPECT_EQ(tiny.get_pixel(0, 0), (Rgb{25, 30, 45}));
}

// The render starts from a buffer that is not zeroed, so the painting must write every byte:
// painted over the byte-wise complement of the picture (every byte wrong) and over black, the
// result is the same picture. Sizes include a head that leaves the frame and a single pixel.
TEST(VirtualCamera, PaintingOverwritesEveryByte) {
    const std::tuple<std::uint32_t, std::uint32_t, float> cases[] = {
        {1280, 720, 0.0f}, {1280, 720, 2.1f}, {1280, 720, 5.9f}, {97, 41, 1.3f},
        {3, 2, 0.7f},      {1, 1, 0.0f},      {2, 300, 4.0f}};
    for (const auto& [w, h, t] : cases) {
        const Frame rendered = render_studio_subject(w, h, t);
        Frame on_black = Frame::new_frame(w, h);
        paint_studio_subject(on_black, t);
        EXPECT_TRUE(on_black.data == rendered.data) << w << "x" << h << " at " << t;

        Frame on_complement = rendered.copy();
        for (auto& b : on_complement.data)
            b = static_cast<std::uint8_t>(~b);
        paint_studio_subject(on_complement, t);
        EXPECT_TRUE(on_complement.data == rendered.data) << w << "x" << h << " at " << t;
    }
    Frame empty = Frame::new_frame(0, 720);
    paint_studio_subject(empty, 0.0f);  // nothing to paint, nothing written
    EXPECT_TRUE(render_studio_subject(720, 0, 0.0f).data.empty());
}

// The head's row kernel against its pixel-by-pixel reference, on random bytes (so pixels it
// must leave alone are visible), over ellipses of every size and position, rows through the
// middle, near the rims and outside, and column ranges of every length and alignment.
TEST(VirtualCamera, HeadRowKernelMatchesTheReference) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const std::uint32_t w = 203;
    const std::uint32_t h = 7;
    const Frame noise = test::random_frame(w, h, rng);
    for (int i = 0; i < 3000; ++i) {
        const float cx = unit(rng) * 240.0f - 20.0f;
        const float ax = i % 7 == 0 ? unit(rng) * 3.0f + 0.01f : unit(rng) * 150.0f + 0.5f;
        const float ay = unit(rng) * 8.0f + 0.5f;
        const float cy = unit(rng) * 9.0f - 1.0f;
        const std::uint32_t y = static_cast<std::uint32_t>(rng() % h);
        const std::uint32_t x0 = static_cast<std::uint32_t>(rng() % w);
        const std::uint32_t x1 = x0 + static_cast<std::uint32_t>(rng() % (w - x0));
        Frame reference = noise.copy();
        Frame fast = noise.copy();
        paint_head_row_reference(reference, y, x0, x1, cx, cy, ax, ay);
        paint_head_row_sse2(fast, y, x0, x1, cx, cy, ax, ay);
        ASSERT_TRUE(fast.data == reference.data)
            << "case " << i << ": centre " << cx << "," << cy << " radii " << ax << "x" << ay
            << " row " << y << " columns " << x0 << ".." << x1;
    }
    // Whole-number centres and radii put the rim (u exactly 1) on pixels.
    for (std::uint32_t x0 = 0; x0 < 8; ++x0) {
        Frame reference = noise.copy();
        Frame fast = noise.copy();
        paint_head_row_reference(reference, 3, x0, w - 1, 100.0f, 3.0f, 50.0f, 2.0f);
        paint_head_row_sse2(fast, 3, x0, w - 1, 100.0f, 3.0f, 50.0f, 2.0f);
        EXPECT_TRUE(fast.data == reference.data) << x0;
    }
}

TEST(VirtualCamera, CaptureNeedsStartAndStampsTime) {
    VirtualCamera cam(1280, 720);
    EXPECT_EQ(cam.resolution(), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    auto before = cam.capture_frame();
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().message(), "Virtual camera is stopped");

    ASSERT_TRUE(cam.start());
    EXPECT_TRUE(cam.is_running());
    auto frame = cam.capture_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1280u);
    EXPECT_LT(frame->timestamp_ms, 1000u);
    EXPECT_EQ(cam.frame_count(), 1u);

    ASSERT_TRUE(cam.stop());
    EXPECT_FALSE(cam.is_running());
    EXPECT_FALSE(cam.capture_frame());
    ASSERT_TRUE(cam.start());  // usable again after a stop
    EXPECT_TRUE(cam.capture_frame());
    EXPECT_EQ(cam.frame_count(), 1u);
}

}  // namespace
}  // namespace cinlume
