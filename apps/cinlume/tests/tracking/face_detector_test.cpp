#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "capture/virtual_camera.hpp"
#include "scenes.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {
namespace {

using test::filled_frame;

constexpr Rgb SKIN{228, 185, 155};

// A black 1280x720 frame with `n` skin samples on the grid, starting at grid row 10.
Frame with_grid_skin(std::uint32_t n) {
    Frame f = Frame::new_frame(1280, 720);
    for (std::uint32_t i = 0; i < n; ++i)
        f.set_pixel(4 * (100 + i % 50), 4 * (10 + i / 50), SKIN);
    return f;
}

void expect_detection(const std::optional<FaceDetection>& d, const NormRect& box) {
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->bbox, box);
    EXPECT_EQ(d->left_eye, FaceDetection::from_box(box).left_eye);
    EXPECT_EQ(d->right_eye, FaceDetection::from_box(box).right_eye);
}

TEST(FaceDetector, FindsTheVirtualPresenterAtTimeZero) {
    const Frame f = render_studio_subject(1280, 720, 0.0f);
    const SkinStats expected{3859, 532, 748, 272, 448};
    EXPECT_EQ(skin_stats_reference(f), expected);

    FaceDetector detector;
    const auto d = detector.detect(f);
    ASSERT_TRUE(d.has_value());
    // The exact f32 values of 532/1280, 272/720, 216/1280 and 176/720.
    EXPECT_EQ(d->bbox.x, 0.415625f);
    EXPECT_EQ(d->bbox.y, 0.377777785f);
    EXPECT_EQ(d->bbox.width, 0.16875f);
    EXPECT_EQ(d->bbox.height, 0.244444445f);
    EXPECT_EQ(d->left_eye.x, 0.469625f);
    EXPECT_EQ(d->left_eye.y, 0.463333338f);
    EXPECT_EQ(d->right_eye.x, 0.530375f);
    EXPECT_EQ(d->right_eye.y, 0.463333338f);
    EXPECT_EQ(detector.last_face(), d->bbox);
}

TEST(FaceDetector, SkinRuleBorderlines) {
    struct Case {
        Rgb c;
        bool skin;
    };
    const Case cases[] = {
        {{96, 83, 50}, true},      // R - G = 13, R - min(G, B) = 46
        {{96, 84, 60}, false},     // R - G = 12
        {{95, 50, 30}, false},     // R must exceed 95
        {{150, 40, 30}, false},    // G must exceed 40
        {{150, 41, 21}, true},     //
        {{150, 60, 20}, false},    // B must exceed 20
        {{120, 60, 120}, false},   // R must exceed B
        {{100, 86, 85}, false},    // R - min(G, B) = 15
        {{100, 86, 84}, true},     // R - min(G, B) = 16
        {{228, 185, 155}, true},   // the presenter's skin
        {{245, 245, 250}, false},  // eye white
        {{255, 255, 255}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_skin(c.c[0], c.c[1], c.c[2]), c.skin)
            << int(c.c[0]) << "," << int(c.c[1]) << "," << int(c.c[2]);
    }
}

TEST(FaceDetector, AllSkinFrameCapsTheWidth) {
    const Frame f = filled_frame(1280, 720, SKIN);
    EXPECT_EQ(skin_stats_reference(f), (SkinStats{57600, 128, 1152, 72, 648}));
    FaceDetector detector;
    expect_detection(detector.detect(f), NormRect{0.1f, 0.1f, 0.75f, 0.8f});
}

TEST(FaceDetector, OnlyTheGridIsSampled) {
    Frame f = Frame::new_frame(66, 66);
    f.set_pixel(1, 0, SKIN);   // between grid columns
    f.set_pixel(0, 2, SKIN);   // between grid rows
    f.set_pixel(64, 0, SKIN);  // past the last full group of four columns
    f.set_pixel(0, 64, SKIN);  // past the last full group of four rows
    EXPECT_EQ(skin_stats_reference(f).count, 0u);
    f.set_pixel(60, 60, SKIN);
    EXPECT_EQ(skin_stats_reference(f), (SkinStats{1, 60, 60, 60, 60}));
}

TEST(FaceDetector, ThirtySamplesMakeAFreshDetection) {
    FaceDetector detector;
    EXPECT_FALSE(detector.detect(with_grid_skin(29)).has_value());
    EXPECT_FALSE(detector.last_face().has_value());

    const auto fresh = detector.detect(with_grid_skin(30));
    ASSERT_TRUE(fresh.has_value());
    // A small patch gives the minimum box, 0.10 x 0.12 of the frame; x10 is the fourth of
    // the sorted x values 400, 404, ...; the height is (0.12 * 720) / 720, which is 0.120000005
    // in f32, just above the lower limit 0.12.
    EXPECT_EQ(fresh->bbox, (NormRect{412.0f / 1280.0f, 40.0f / 720.0f, 0.1f, 0.120000005f}));

    // Too few samples now report the held box, unchanged, marked as held.
    EXPECT_FALSE(fresh->held);
    Frame moved = with_grid_skin(29);
    const auto held = detector.detect(moved);
    expect_detection(held, fresh->bbox);
    EXPECT_TRUE(held->held);
    expect_detection(detector.detect(Frame::new_frame(1280, 720)), fresh->bbox);
    EXPECT_EQ(detector.last_face(), fresh->bbox);
    EXPECT_FALSE(detector.detect(with_grid_skin(30))->held);
}

TEST(FaceDetector, FramesBelowSixtyFourPixelsShowNoFace) {
    FaceDetector detector;
    ASSERT_TRUE(detector.detect(filled_frame(1280, 720, SKIN)).has_value());
    const NormRect held = *detector.last_face();
    for (const auto& [w, h] : {std::pair{63u, 720u}, std::pair{720u, 63u}}) {
        EXPECT_FALSE(detector.detect(filled_frame(w, h, SKIN)).has_value()) << w << "x" << h;
        EXPECT_EQ(detector.last_face(), held);
    }
    // 64x64 is large enough: 256 samples give a fresh box.
    expect_detection(detector.detect(filled_frame(64, 64, SKIN)),
                     NormRect{0.0625f, 0.0625f, 0.75f, 0.8125f});
}

TEST(FaceDetector, RightEdgePatchAndPixelRect) {
    // A patch in the last grid columns: x is capped at 0.85 and the box keeps its minimum width.
    Frame f = Frame::new_frame(1280, 720);
    for (std::uint32_t gy = 50; gy < 60; ++gy)
        for (std::uint32_t gx = 316; gx < 320; ++gx)
            f.set_pixel(4 * gx, 4 * gy, SKIN);
    FaceDetector detector;
    const auto d = detector.detect(f);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->bbox.x, 0.85f);
    EXPECT_EQ(d->bbox.width, 0.1f);

    const PixelRect r = d->bbox.to_pixel_rect(1280, 720);
    EXPECT_EQ(r.x, 1088u);
    EXPECT_EQ(r.width, 128u);
    // A wider box at the cap still ends at the frame's right edge.
    const NormRect wide{d->bbox.x, d->bbox.y, 0.75f, d->bbox.height};
    EXPECT_EQ(wide.to_pixel_rect(1280, 720).width, 1280u - 1088u);
}

TEST(FaceDetector, PixelRectConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        NormRect box;
        PixelRect expected;
    };
    const Case cases[] = {
        {{0.415625f, 0.377777785f, 0.16875f, 0.244444445f}, {532, 272, 216, 176}},
        {{0.85f, 0.85f, 0.75f, 0.85f}, {1088, 612, 192, 108}},  // ends at the frame's edges
        {{-0.2f, -1.0f, 0.5f, 0.5f}, {0, 0, 640, 360}},         // negative corner raised to 0
        {{nan, 0.5f, nan, nan}, {0, 360, 0, 0}},                // NaN gives 0
        {{0.5f, 0.5f, -0.1f, 0.2f}, {640, 360, 0, 144}},        // negative size gives 0
        {{1.0f, 1.0f, 0.3f, 0.3f}, {1280, 720, 0, 0}},          // corner on the far edge
        {{2.0f, 0.0f, 0.3f, 0.3f}, {2560, 0, 0, 216}},          // past the edge: no room
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.box.to_pixel_rect(1280, 720), c.expected)
            << c.box.x << " " << c.box.y << " " << c.box.width << " " << c.box.height;
    }
}

// The branch-free byte form of the skin rule agrees with the rule on every colour.
TEST(FaceDetector, ByteSkinRuleMatchesOnEveryColour) {
    std::uint8_t r[256], g[256], b[256], mask[256];
    for (int i = 0; i < 256; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    std::uint32_t disagreements = 0;
    for (int ri = 0; ri < 256; ++ri) {
        for (int gi = 0; gi < 256; ++gi) {
            std::fill(std::begin(r), std::end(r), static_cast<std::uint8_t>(ri));
            std::fill(std::begin(g), std::end(g), static_cast<std::uint8_t>(gi));
            classify_skin(r, g, b, 256, mask);
            for (int bi = 0; bi < 256; ++bi)
                disagreements += mask[bi] != (is_skin(r[bi], g[bi], b[bi]) ? 1 : 0);
        }
    }
    EXPECT_EQ(disagreements, 0u);
}

// The counting kernel in production gives exactly the statistics of the lists-and-sort reference.
TEST(FaceDetector, CountingKernelMatchesTheReference) {
    SkinScratch scratch;
    auto check = [&](const Frame& f) {
        EXPECT_EQ(skin_stats_scalar(f, scratch), skin_stats_reference(f))
            << f.width << "x" << f.height;
    };
    for (int i = 0; i < 40; ++i)
        check(render_studio_subject(1280, 720, 0.37f * float(i)));
    check(filled_frame(1280, 720, SKIN));
    check(Frame::new_frame(1280, 720));

    // Random skin-or-not samples on frames of odd sizes, with patches of varied density.
    std::mt19937 rng(1234);
    for (int i = 0; i < 30; ++i) {
        const std::uint32_t w = 64 + rng() % 300;
        const std::uint32_t h = 64 + rng() % 200;
        Frame f = Frame::new_frame(w, h);
        const std::uint32_t density = rng() % 100;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                if (rng() % 100 < density)
                    f.set_pixel(x, y,
                                {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())});
        check(f);
    }
    // Production and reference detection agree, held box included.
    FaceDetector fast;
    FaceDetector reference(KernelVariant::Reference);
    for (int i = 0; i < 10; ++i) {
        const Frame f = i % 3 == 2 ? Frame::new_frame(1280, 720)
                                   : render_studio_subject(1280, 720, 0.9f * float(i));
        const auto a = fast.detect(f);
        const auto b = reference.detect(f);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a)
            expect_detection(a, b->bbox);
        EXPECT_EQ(fast.last_face(), reference.last_face());
    }
}

}  // namespace
}  // namespace cinlume
