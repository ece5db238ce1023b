#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gaze/iris_tracker.hpp"
#include "scenes.hpp"

namespace cinlume {
namespace {

using test::filled_frame;

constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb IRIS{30, 20, 15};
const float NaN = std::numeric_limits<float>::quiet_NaN();

FaceDetection eyes_at(float lx, float ly, float rx, float ry) {
    FaceDetection face;
    face.left_eye = {lx, ly};
    face.right_eye = {rx, ry};
    return face;
}

TEST(EyeRegions, CentresAndRadiiFromEyeDistance) {
    // A 1024 x 512 canvas keeps the normalized points exact in f32.
    struct Case {
        float right_dx, right_dy;  // pixels from the left eye at (256, 128)
        float radius_x, radius_y;
    };
    const Case cases[] = {
        {20.0f, 0.0f, 12.0f, 8.0f},    // 7 x 5 from the distance: the floors win
        {100.0f, 0.0f, 35.0f, 25.0f},  // 0.35 * 100 and 0.25 * 100
        {60.0f, 80.0f, 35.0f, 25.0f},  // both terms of the distance count
        {0.0f, 0.0f, 12.0f, 8.0f},     // coincident eyes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.right_dx << "," << c.right_dy);
        const auto regions = IrisTracker::eye_regions(
            eyes_at(0.25f, 0.25f, (256.0f + c.right_dx) / 1024.0f, (128.0f + c.right_dy) / 512.0f),
            1024, 512);
        EXPECT_EQ(regions[0].center_x, 256.0f);
        EXPECT_EQ(regions[0].center_y, 128.0f);
        EXPECT_EQ(regions[1].center_x, 256.0f + c.right_dx);
        EXPECT_EQ(regions[1].center_y, 128.0f + c.right_dy);
        for (const EyeRegion& r : regions) {
            EXPECT_EQ(r.radius_x, c.radius_x);
            EXPECT_EQ(r.radius_y, c.radius_y);
            EXPECT_FALSE(r.iris_found);
        }
    }
}

TEST(EyeRegions, NanDistanceTakesTheFloors) {
    const auto regions = IrisTracker::eye_regions(eyes_at(NaN, 0.5f, 0.6f, 0.5f), 1280, 720);
    for (const EyeRegion& r : regions) {
        EXPECT_EQ(r.radius_x, 12.0f);
        EXPECT_EQ(r.radius_y, 8.0f);
    }
}

TEST(IrisLuma, IntegerWeightsTruncated) {
    struct Case {
        Rgb rgb;
        std::uint32_t luma;
    };
    const Case cases[] = {
        {{120, 120, 120}, 120}, {{255, 255, 255}, 255}, {{0, 0, 255}, 29},   // 29.07
        {{30, 20, 15}, 22},     {{255, 0, 0}, 76},      {{0, 255, 0}, 149},  // 149.685
        {{104, 98, 100}, 100},  {{0, 0, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iris_luma(c.rgb), c.luma) << int(c.rgb[0]);
}

// A white 64 x 48 canvas searched with the ellipse centred at (32, 24), radii 12 x 8.
class TrackFixture : public testing::Test {
  protected:
    Frame canvas = filled_frame(64, 48, WHITE);
    IrisEstimate track() const { return IrisTracker::track(canvas, 32.0f, 24.0f, 12.0f, 8.0f); }
};

TEST_F(TrackFixture, AllWhiteReturnsTheCentreNotFound) {
    const IrisEstimate e = track();
    EXPECT_EQ(e.x, 32.0f);
    EXPECT_EQ(e.y, 24.0f);
    EXPECT_FALSE(e.found);
}

TEST_F(TrackFixture, SingleDarkPixelIsFound) {
    canvas.set_pixel(27, 21, IRIS);
    const IrisEstimate e = track();
    EXPECT_EQ(e.x, 27.0f);
    EXPECT_EQ(e.y, 21.0f);
    EXPECT_TRUE(e.found);
}

TEST_F(TrackFixture, FoundOnlyBelowLuma180) {
    for (std::uint8_t grey : {std::uint8_t{179}, std::uint8_t{180}}) {
        canvas.set_pixel(30, 25, {grey, grey, grey});
        const IrisEstimate e = track();
        // The position follows the darkest pixel either way; only `found` depends on 180.
        EXPECT_EQ(e.x, 30.0f);
        EXPECT_EQ(e.y, 25.0f);
        EXPECT_EQ(e.found, grey == 179) << int(grey);
    }
}

TEST_F(TrackFixture, TiesGoToTheFirstVisitedPixelAndDarkerWins) {
    // Different colours of the same luma 100.
    const Rgb grey{100, 100, 100};
    const Rgb tinted{104, 98, 100};
    canvas.set_pixel(36, 22, tinted);  // upper row, further right
    canvas.set_pixel(28, 26, grey);
    IrisEstimate e = track();
    EXPECT_EQ(e.x, 36.0f);
    EXPECT_EQ(e.y, 22.0f);

    canvas.set_pixel(36, 22, WHITE);
    canvas.set_pixel(34, 26, tinted);  // same row, to the right
    e = track();
    EXPECT_EQ(e.x, 28.0f);
    EXPECT_EQ(e.y, 26.0f);

    canvas.set_pixel(40, 29, {99, 99, 99});  // later but strictly darker
    e = track();
    EXPECT_EQ(e.x, 40.0f);
    EXPECT_EQ(e.y, 29.0f);
}

TEST_F(TrackFixture, RimIsInsideCornerOfTheBoxIsNot) {
    struct Case {
        std::uint32_t x, y;
        bool inside;
    };
    const Case cases[] = {
        {44, 24, true},   // e = 1 exactly, right end
        {20, 24, true},   // left end
        {32, 16, true},   // top
        {32, 32, true},   // bottom
        {43, 31, false},  // in the bounding box, e = (11/12)^2 + (7/8)^2 > 1
        {21, 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        canvas.set_pixel(c.x, c.y, IRIS);
        const IrisEstimate e = track();
        EXPECT_EQ(e.found, c.inside);
        if (c.inside) {
            EXPECT_EQ(e.x, static_cast<float>(c.x));
            EXPECT_EQ(e.y, static_cast<float>(c.y));
        }
        canvas.set_pixel(c.x, c.y, WHITE);
    }
}

TEST(ClippedEllipseRect, ClipsAtTheFrameEdges) {
    const std::uint32_t w = 64;
    const std::uint32_t h = 48;
    // Columns 0..17 and rows 16..32: the far edge pixels are inside the rectangle.
    EXPECT_EQ(clipped_ellipse_rect(5.0f, 24.0f, 12.0f, 8.0f, w, h), (PixelRect{0, 16, 18, 17}));
    EXPECT_EQ(clipped_ellipse_rect(61.0f, 24.0f, 12.0f, 8.0f, w, h), (PixelRect{49, 16, 15, 17}));
    EXPECT_EQ(clipped_ellipse_rect(32.0f, 45.5f, 12.0f, 8.0f, w, h), (PixelRect{20, 37, 25, 11}));
    // Truncation toward zero of fractional bounds.
    EXPECT_EQ(clipped_ellipse_rect(32.7f, 24.2f, 12.0f, 8.0f, w, h), (PixelRect{20, 16, 25, 17}));
    // Entirely outside: empty on the far sides; on the near sides both bounds saturate to 0
    // (one column, all of it outside the ellipse). NaN bounds become 0.
    EXPECT_EQ(clipped_ellipse_rect(-100.0f, 24.0f, 12.0f, 8.0f, w, h), (PixelRect{0, 16, 1, 17}));
    EXPECT_TRUE(clipped_ellipse_rect(100.0f, 24.0f, 12.0f, 8.0f, w, h).empty());
    EXPECT_TRUE(clipped_ellipse_rect(32.0f, 1e30f, 12.0f, 8.0f, w, h).empty());
    EXPECT_EQ(clipped_ellipse_rect(NaN, NaN, 12.0f, 8.0f, w, h), (PixelRect{0, 0, 1, 1}));
    // Infinite radii cover the whole frame.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(clipped_ellipse_rect(32.0f, 24.0f, inf, inf, w, h), (PixelRect{0, 0, 64, 48}));
}

TEST(Track, FindsPixelsOnTheFrameEdge) {
    Frame canvas = filled_frame(64, 48, WHITE);
    canvas.set_pixel(0, 24, IRIS);
    IrisEstimate e = IrisTracker::track(canvas, 5.0f, 24.0f, 12.0f, 8.0f);
    EXPECT_TRUE(e.found);
    EXPECT_EQ(e.x, 0.0f);

    canvas.set_pixel(0, 24, WHITE);
    canvas.set_pixel(63, 47, IRIS);
    e = IrisTracker::track(canvas, 61.0f, 45.0f, 12.0f, 8.0f);
    EXPECT_TRUE(e.found);
    EXPECT_EQ(e.x, 63.0f);
    EXPECT_EQ(e.y, 47.0f);
}

TEST(Track, RegionOutsideTheFrameReturnsItsCentre) {
    const Frame canvas = filled_frame(64, 48, IRIS);  // dark everywhere
    struct Case {
        float cx, cy;
    };
    const Case cases[] = {{-100.0f, 24.0f}, {200.0f, 24.0f}, {32.0f, -50.0f}, {1e30f, 1e30f}};
    for (const Case& c : cases) {
        const IrisEstimate e = IrisTracker::track(canvas, c.cx, c.cy, 12.0f, 8.0f);
        EXPECT_EQ(e.x, c.cx);
        EXPECT_EQ(e.y, c.cy);
        EXPECT_FALSE(e.found);
    }
    // A NaN centre makes every e NaN: nothing is inside.
    const IrisEstimate e = IrisTracker::track(canvas, NaN, 24.0f, 12.0f, 8.0f);
    EXPECT_TRUE(std::isnan(e.x));
    EXPECT_FALSE(e.found);
}

TEST(EyeRegions, PresenterDetectionIsTheSkinPercentileBox) {
    // The gaze tests' eye regions come from the detector's report on the presenter: the box of
    // skin percentiles x 532..748, y 272..448 with its eye points.
    const FaceDetection want =
        FaceDetection::from_box({532.0f / 1280.0f, 272.0f / 720.0f, (748.0f - 532.0f) / 1280.0f,
                                 (448.0f - 272.0f) / 720.0f});
    const FaceDetection& found = test::presenter_detection();
    EXPECT_EQ(found.bbox, want.bbox);
    EXPECT_EQ(found.left_eye, want.left_eye);
    EXPECT_EQ(found.right_eye, want.right_eye);
}

TEST(Track, VirtualPresenterIrisesAreFound) {
    const Frame canvas = test::presenter_frame();
    const auto regions = IrisTracker::eye_regions(test::presenter_detection(), 1280, 720);
    // The painted irises are (30, 20, 15) discs centred at x 586.24 and 693.76, y 344.86.
    const float iris_centre_x[2] = {586.24f, 693.76f};
    for (int i = 0; i < 2; ++i) {
        const EyeRegion& r = regions[i];
        const IrisEstimate e =
            IrisTracker::track(canvas, r.center_x, r.center_y, r.radius_x, r.radius_y);
        EXPECT_TRUE(e.found);
        EXPECT_EQ(
            canvas.get_pixel(static_cast<std::uint32_t>(e.x), static_cast<std::uint32_t>(e.y)),
            IRIS);
        EXPECT_LT(std::fabs(e.x - iris_centre_x[i]), 7.0f);
        EXPECT_LT(std::fabs(e.y - 344.86f), 7.0f);
    }
    EXPECT_LT(regions[0].center_x, regions[1].center_x);
}

}  // namespace
}  // namespace cinlume
