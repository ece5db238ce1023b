#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "grading/relight.hpp"
#include "grading/skin_smooth.hpp"
#include "scenes.hpp"

namespace cinlume {
namespace {

using test::filled_frame;

std::optional<FaceDetection> face_box(float x, float y, float w, float h) {
    FaceDetection face;
    face.bbox = {x, y, w, h};
    return face;
}

// On a 200x100 canvas this box is the pixel rectangle x 20..119, y 20..79.
const std::optional<FaceDetection> kFace = face_box(0.1f, 0.2f, 0.5f, 0.6f);
const SkinSmoother kSmoother;

TEST(SmoothingRect, FromTheFaceBoxClippedToTheCanvas) {
    EXPECT_EQ(smoothing_rect(200, 100, kFace), (PixelRect{20, 20, 100, 60}));
    // A box reaching past the right and bottom edges ends at them.
    EXPECT_EQ(smoothing_rect(200, 200, face_box(0.85f, 0.85f, 0.75f, 0.85f)),
              (PixelRect{170, 170, 30, 30}));
    EXPECT_EQ(smoothing_rect(200, 100, std::nullopt), std::nullopt);
}

TEST(SmoothSkin, FlatPatchIsUnchanged) {
    Frame canvas = filled_frame(200, 100, {200, 150, 120});
    const Frame before = canvas.copy();
    kSmoother.smooth_skin(canvas, kFace);
    EXPECT_EQ(canvas.data, before.data);
}

TEST(SmoothSkin, BrightRedPixelIsPulledTowardItsNeighbours) {
    Frame canvas = filled_frame(200, 100, {200, 150, 120});
    canvas.set_pixel(60, 50, {210, 150, 120});
    Frame expected = canvas.copy();
    // mR = 200.4, v = 3.84375, a = 0.41641: R' = 206; G and B follow the same factor but their
    // means equal the pixel. The neighbours (R' = 200.17) round back to 200.
    expected.set_pixel(60, 50, {206, 150, 120});
    kSmoother.smooth_skin(canvas, kFace);
    EXPECT_EQ(canvas.data, expected.data);
}

TEST(SmoothSkin, NeighbourhoodOfOneBrightPixel) {
    Frame guide = filled_frame(5, 5, {200, 150, 120});
    guide.set_pixel(2, 2, {210, 150, 120});
    const NeighbourhoodStats s = gather_neighbourhood(guide, 2, 2);
    EXPECT_EQ(s.mean_r, 200.4f);
    EXPECT_EQ(s.mean_g, 150.0f);
    EXPECT_EQ(s.mean_b, 120.0f);
    EXPECT_EQ(s.variance_r, 3.84375f);
}

TEST(SmoothSkin, CornerOfTheRectangleRepeatsTheCornerPixel) {
    // The rectangle is R = 100 with R = 120 at its top-left corner; outside it R = 200, which
    // must never be read.
    Frame canvas = filled_frame(200, 100, {200, 60, 40});
    for (std::uint32_t y = 20; y < 80; ++y)
        for (std::uint32_t x = 20; x < 120; ++x)
            canvas.set_pixel(x, y, {100, 60, 40});
    canvas.set_pixel(20, 20, {120, 60, 40});

    const Frame guide = copy_guide(canvas, PixelRect{20, 20, 100, 60});
    // Offsets -2, -1 and 0 in both directions all map to the corner: 9 x 120 + 16 x 100.
    EXPECT_EQ(gather_neighbourhood(guide, 0, 0).mean_r, 2680.0f / 25.0f);

    // mR = 107.2, v = 92.16, a = 0.33398: R' = 115.72. Counted once, the corner would give 112.
    kSmoother.smooth_skin(canvas, kFace);
    EXPECT_EQ(canvas.get_pixel(20, 20), (Rgb{116, 60, 40}));
    EXPECT_EQ(canvas.get_pixel(19, 19), (Rgb{200, 60, 40}));
}

TEST(SmoothSkin, StrongRedEdgeStaysSharpWeakOneSoftens) {
    struct Case {
        std::uint8_t left_r;
        bool changes;
    };
    // Against R = 200: a step of 80 gives v >= 1024 next to it; a step of 10 gives v <= 24.
    for (const Case c : {Case{120, false}, Case{190, true}}) {
        Frame canvas = filled_frame(200, 100, {200, 60, 40});
        for (std::uint32_t y = 0; y < 100; ++y)
            for (std::uint32_t x = 0; x < 70; ++x)
                canvas.set_pixel(x, y, {c.left_r, 60, 40});
        const Frame before = canvas.copy();
        kSmoother.smooth_skin(canvas, kFace);
        EXPECT_EQ(canvas.data != before.data, c.changes) << int{c.left_r};
        if (c.changes) {
            // Two columns of 190 and three of 200: mR = 196, v = 24, R' = 198.41.
            EXPECT_EQ(canvas.get_pixel(70, 50), (Rgb{198, 60, 40}));
        }
    }
}

TEST(SmoothSkin, BlendFactorAtTheVarianceLimit) {
    const float max_blend = 0.6f * 0.7f;
    EXPECT_EQ(smoothing_blend(0.0f, max_blend), max_blend);
    EXPECT_EQ(smoothing_blend(-0.001f, max_blend), max_blend);  // t is limited to 0
    EXPECT_EQ(smoothing_blend(450.0f, max_blend), 0.0f);
    EXPECT_EQ(smoothing_blend(1e6f, max_blend), 0.0f);
    const float below = std::nextafter(450.0f, 0.0f);
    EXPECT_GT(smoothing_blend(below, max_blend), 0.0f);
    EXPECT_EQ(smoothing_blend(225.0f, max_blend), 0.5f * max_blend);
}

TEST(SmoothSkin, SkinRuleBorders) {
    struct Case {
        Rgb c;
        bool skin;
    };
    const Case cases[] = {
        {{85, 60, 30}, true},  // skin here, though not for the detector
        {{81, 41, 21}, true},   {{80, 60, 30}, false},   {{120, 40, 30}, false},
        {{120, 60, 20}, false}, {{120, 120, 30}, false}, {{120, 60, 120}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passes_smoothing_skin_rule(c.c[0], c.c[1], c.c[2]), c.skin)
            << int{c.c[0]} << "," << int{c.c[1]} << "," << int{c.c[2]};
    }

    // In a slightly brighter skin surround, a passing pixel is pulled up; the others never move.
    for (const Case& c : {cases[0], cases[2], cases[3]}) {
        Frame canvas = filled_frame(200, 100, {95, 70, 40});
        canvas.set_pixel(60, 50, c.c);
        kSmoother.smooth_skin(canvas, kFace);
        EXPECT_EQ(canvas.get_pixel(60, 50) != c.c, c.skin) << int{c.c[0]} << "," << int{c.c[1]};
    }
}

TEST(SmoothSkin, SkippedWithoutAFaceOrBelowSixteenPixels) {
    struct Case {
        std::uint32_t width;
        bool has_face;
        bool changes;
    };
    // A 0.10-wide box is 15 pixels on a 150-pixel canvas and 16 on a 160-pixel one.
    for (const Case c : {Case{150, true, false}, Case{160, true, true}, Case{160, false, false}}) {
        Frame canvas = filled_frame(c.width, 100, {200, 150, 120});
        canvas.set_pixel(5, 30, {210, 150, 120});
        const Frame before = canvas.copy();
        kSmoother.smooth_skin(canvas,
                              c.has_face ? face_box(0.0f, 0.2f, 0.10f, 0.5f) : std::nullopt);
        EXPECT_EQ(canvas.data != before.data, c.changes) << c.width;
    }
}

// ---- Relighting ----

TEST(Relight, GainsOnTheCanvas) {
    struct Case {
        std::optional<FaceDetection> face;
        std::uint32_t x, y;
        Rgb in, out;
    };
    const Case cases[] = {
        // Light at (640, 360): centre gain 1.045; 100 x 1.045 is just below 104.5.
        {face_box(0.25f, 0.25f, 0.5f, 0.5f), 640, 360, {200, 100, 250}, {209, 104, 255}},
        // d2 = 1.08794 at the corner, gain 0.97646.
        {face_box(0.25f, 0.25f, 0.5f, 0.5f), 0, 0, {100, 200, 0}, {98, 195, 0}},
        // Light at (256, 360): the far corner lies beyond d2 = 1.5, gain 0.9505.
        {face_box(0.0f, 0.25f, 0.4f, 0.5f), 1279, 719, {100, 200, 0}, {95, 190, 0}},
        // Without a face the light sits at (640, 324).
        {std::nullopt, 640, 324, {200, 100, 250}, {209, 104, 255}},
    };
    for (const Case& c : cases) {
        Frame canvas = Frame::new_frame(1280, 720);
        canvas.set_pixel(c.x, c.y, c.in);
        Relighter().relight(canvas, c.face);
        EXPECT_EQ(canvas.get_pixel(c.x, c.y), c.out) << c.x << "," << c.y;
    }
}

TEST(Relight, LightCentreAndRadius) {
    const KeyLight no_face = key_light(1280, 720, std::nullopt, 0.25f);
    EXPECT_EQ(no_face.cx, 640.0f);
    EXPECT_EQ(no_face.cy, 324.0f);
    EXPECT_EQ(no_face.radius, 704.0f);
    EXPECT_EQ(no_face.amplitude, 0.25f * 0.18f);
    // A portrait canvas takes its radius from the height.
    EXPECT_EQ(key_light(100, 200, std::nullopt, 0.25f).radius, 0.55f * 200.0f);
    // The light follows even a face too small to smooth.
    const KeyLight small = key_light(150, 100, face_box(0.0f, 0.2f, 0.10f, 0.5f), 0.25f);
    EXPECT_EQ(small.cx, (0.0f + 0.5f * 0.10f) * 150.0f);
    EXPECT_EQ(small.cy, (0.2f + 0.5f * 0.5f) * 100.0f);
}

}  // namespace
}  // namespace cinlume
