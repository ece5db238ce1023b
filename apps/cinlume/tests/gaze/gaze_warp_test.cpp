#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "gaze/gaze_warp.hpp"
#include "scenes.hpp"

namespace cinlume {
namespace {

using test::presenter_detection;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();
const float FLOAT_MAX = std::numeric_limits<float>::max();

const Frame& presenter() {
    static const Frame canvas = test::presenter_frame();
    return canvas;
}

// The presenter with the right eye's dark pixels painted white: only the left iris is found.
const Frame& presenter_one_iris() {
    static const Frame canvas = [] {
        Frame f = test::presenter_frame();
        const auto regions = IrisTracker::eye_regions(presenter_detection(), 1280, 720);
        const EyeRegion& r = regions[1];
        const PixelRect b =
            clipped_ellipse_rect(r.center_x, r.center_y, r.radius_x, r.radius_y, 1280, 720);
        for (std::uint32_t y = b.y; y < b.bottom(); ++y)
            for (std::uint32_t x = b.x; x < b.right(); ++x)
                if (iris_luma(f.get_pixel(x, y)) < IRIS_LUMA_THRESHOLD)
                    f.set_pixel(x, y, {245, 245, 250});
        return f;
    }();
    return canvas;
}

// One gaze step on a fresh copy of `source`; returns the result.
Frame step(GazeWarper& warper, const Frame& source) {
    Frame canvas = source.copy();
    warper.correct(canvas, presenter_detection());
    return canvas;
}

int count_black(const Frame& f) {
    int n = 0;
    for (std::size_t i = 0; i + 2 < f.data.size(); i += 3)
        n += f.data[i] == 0 && f.data[i + 1] == 0 && f.data[i + 2] == 0;
    return n;
}

// A 64 x 48 canvas whose channels vary in x, in y and diagonally.
Frame pattern_canvas() {
    Frame f = Frame::new_frame(64, 48);
    for (std::uint32_t y = 0; y < f.height; ++y)
        for (std::uint32_t x = 0; x < f.width; ++x)
            f.set_pixel(x, y,
                        {static_cast<std::uint8_t>(x * 7u + 3u), static_cast<std::uint8_t>(y * 11u),
                         static_cast<std::uint8_t>((x * 5u + y * 9u) % 256u)});
    return f;
}

EyeRegion region(float cx, float cy, float rx, float ry) {
    return {cx, cy, rx, ry, 0, 0, false};
}

float ellipse_e(std::uint32_t x, std::uint32_t y, const EyeRegion& r) {
    const float nx = (static_cast<float>(x) - r.center_x) / r.radius_x;
    const float ny = (static_cast<float>(y) - r.center_y) / r.radius_y;
    return nx * nx + ny * ny;
}

TEST(GazeStrength, FadesInWhileBothIrisesAreVisible) {
    GazeWarper warper(0.85f);
    // Exact f32 values of (0.85 - a) * 0.25 + a from 0.
    const float expected[] = {0.212500006f, 0.371875018f, 0.491406262f, 0.581054688f};
    for (float want : expected) {
        const Frame out = step(warper, presenter());
        EXPECT_EQ(warper.applied_strength(), want);
        EXPECT_FALSE(out.data == presenter().data);  // both eyes warped
    }
    for (int i = 4; i < 10; ++i)
        step(warper, presenter());
    EXPECT_EQ(warper.applied_strength(), 0.802133501f);  // within 0.05 of 0.85 after 10 steps
}

TEST(GazeStrength, DecaysWhileAnIrisIsLostAndStopsWarpingAtTheSixteenthStep) {
    GazeWarper warper(0.85f);
    warper = GazeWarper(warper.strength(), warper.variant(), 0.85f);
    for (int i = 1; i <= 16; ++i) {
        const Frame out = step(warper, presenter_one_iris());
        if (i == 15) {
            EXPECT_EQ(warper.applied_strength(), 0.0113589428f);
        }
        if (i == 16) {
            EXPECT_EQ(warper.applied_strength(), 0.00851920713f);
        }
        EXPECT_EQ(out.data == presenter_one_iris().data, i == 16) << "step " << i;
    }
}

TEST(GazeStrength, AtMostOneHundredthNeverWarpsOrUpdates) {
    for (float strength : {0.01f, 0.0f, -1.0f, -INF, NaN}) {
        SCOPED_TRACE(strength);
        GazeWarper warper(strength);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(step(warper, presenter()).data == presenter().data);
            EXPECT_EQ(warper.applied_strength(), 0.0f);
        }
        // A strength left over from before is neither decayed nor used.
        warper = GazeWarper(warper.strength(), warper.variant(), 0.5f);
        EXPECT_TRUE(step(warper, presenter()).data == presenter().data);
        EXPECT_EQ(warper.applied_strength(), 0.5f);
    }
}

TEST(GazeStrength, InfinityActsAsTheStrongestFiniteStrength) {
    GazeWarper unbounded(INF);
    GazeWarper ten(10.0f);
    for (int i = 1; i <= 6; ++i) {
        const Frame a = step(unbounded, presenter());
        const Frame b = step(ten, presenter());
        // +inf is taken as the largest finite strength.
        if (i == 1) {
            EXPECT_EQ(unbounded.applied_strength(), FLOAT_MAX * 0.25f);
        }
        ASSERT_TRUE(std::isfinite(unbounded.applied_strength()));
        EXPECT_EQ(count_black(a), 0);
        // From the third step on, 10 has passed the displacement limits too (10 * 0.578 > 4.3).
        if (i >= 3) {
            EXPECT_TRUE(a.data == b.data) << "step " << i;
        }
    }

    // Losing the irises decays it with finite values until warping stops.
    // A flat canvas has no iris, and warping leaves it flat.
    Frame blank = test::filled_frame(128, 72, {200, 200, 200});
    int steps = 0;
    while (unbounded.applied_strength() > 0.01f && steps < 1000) {
        const float before = unbounded.applied_strength();
        unbounded.correct(blank, presenter_detection());
        ASSERT_LT(unbounded.applied_strength(), before);
        ++steps;
    }
    EXPECT_LT(steps, 400);
    EXPECT_EQ(count_black(step(unbounded, presenter())), 0);
}

TEST(EyeWarpPlan, DisplacementsAndTheirLimits) {
    const EyeRegion r = region(600.0f, 340.0f, 27.0f, 19.0f);
    GazeWarper warper(0.85f);
    warper = GazeWarper(warper.strength(), warper.variant(), 0.85f);
    auto plan = warper.plan_eye_warp(r, true, 1280, 720);
    ASSERT_TRUE(plan);
    // The vertical weight of the pitch offset 12 (limited to 5) is 0.25925925.
    EXPECT_EQ(plan->dy, -19.0f * 0.32f * 0.25925925f * 0.85f);
    EXPECT_EQ(plan->dx, 1.0f * 27.0f * 0.04f * 0.85f);
    EXPECT_EQ(warper.plan_eye_warp(r, false, 1280, 720)->dx, -1.0f * 27.0f * 0.04f * 0.85f);
    // Columns 573..627 and rows 321..359.
    EXPECT_EQ(plan->rect, (PixelRect{573, 321, 55, 39}));

    for (float applied : {10.0f, FLOAT_MAX}) {
        warper = GazeWarper(warper.strength(), warper.variant(), applied);
        plan = warper.plan_eye_warp(r, true, 1280, 720);
        EXPECT_EQ(plan->dy, -0.35f * 19.0f);
        EXPECT_EQ(plan->dx, 0.15f * 27.0f);
        EXPECT_EQ(warper.plan_eye_warp(r, false, 1280, 720)->dx, -0.15f * 27.0f);
    }
    // A NaN applied strength (only reachable by setting the field) moves nothing.
    warper = GazeWarper(warper.strength(), warper.variant(), NaN);
    plan = warper.plan_eye_warp(r, true, 1280, 720);
    EXPECT_EQ(plan->dx, 0.0f);
    EXPECT_EQ(plan->dy, 0.0f);
}

TEST(EyeWarp, CentreTakesTheUnblendedSampleAndTheRimStays) {
    const Frame original = pattern_canvas();
    Frame canvas = original.copy();
    GazeWarper warper(0.85f);
    warper = GazeWarper(warper.strength(), warper.variant(), 0.85f);
    const EyeRegion r = region(32.0f, 24.0f, 12.0f, 8.0f);
    const EyeWarp plan = *warper.plan_eye_warp(r, true, 64, 48);
    warper.warp_eye(canvas, r, true);

    // Centre: e = 0, w = 1, so the pixel is the bilinear sample at (32 - dx, 24 - dy).
    const float sx = (32.0f - plan.dx) - 20.0f;
    const float sy = (24.0f - plan.dy) - 16.0f;
    const auto ix = static_cast<std::uint32_t>(std::floor(sx));
    const auto iy = static_cast<std::uint32_t>(std::floor(sy));
    const float fx = sx - std::floor(sx);
    const float fy = sy - std::floor(sy);
    Rgb want;
    for (int c = 0; c < 3; ++c) {
        auto p = [&](std::uint32_t i, std::uint32_t j) {
            return static_cast<float>(original.get_pixel(20 + i, 16 + j)[c]);
        };
        const float v = (p(ix, iy) * (1.0f - fx) + p(ix + 1, iy) * fx) * (1.0f - fy) +
                        (p(ix, iy + 1) * (1.0f - fx) + p(ix + 1, iy + 1) * fx) * fy;
        want[c] = static_cast<std::uint8_t>(std::round(v));
    }
    EXPECT_EQ(canvas.get_pixel(32, 24), want);
    EXPECT_NE(canvas.get_pixel(32, 24), original.get_pixel(32, 24));

    // Rim (e = 1) and everything outside the ellipse keep their bytes; just inside the rim the
    // change is at most 1.
    int changed = 0;
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            if (ellipse_e(x, y, r) >= 1.0f)
                ASSERT_EQ(canvas.get_pixel(x, y), original.get_pixel(x, y)) << x << "," << y;
            else
                changed += canvas.get_pixel(x, y) != original.get_pixel(x, y);
        }
    EXPECT_GT(changed, 100);
    for (auto [x, y] : {std::pair{44u, 24u}, {20u, 24u}, {32u, 16u}, {32u, 32u}})
        EXPECT_EQ(canvas.get_pixel(x, y), original.get_pixel(x, y));
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(canvas.get_pixel(43, 24)[c] - original.get_pixel(43, 24)[c]), 1);
}

TEST(EyeWarp, RegionsClippedByTheFrame) {
    struct Case {
        EyeRegion r;
        bool changes;
    };
    const Case cases[] = {
        {region(-11.5f, 24.0f, 12.0f, 8.0f), false},  // x0 = x1 = 0, column 0 inside the ellipse
        {region(-10.5f, 24.0f, 12.0f, 8.0f), true},   // x1 = 1: two columns, warped
        {region(32.0f, -7.5f, 12.0f, 8.0f), false},   // y0 = y1 = 0
        {region(32.0f, 54.5f, 12.0f, 8.0f), false},   // y0 = y1 = 47 (46.5 truncated)
        {region(32.0f, 24.0f, 1.9f, 8.0f), false},    // too narrow
        {region(32.0f, 24.0f, 12.0f, 1.9f), false},   // too flat
        {region(0.0f, 0.0f, 12.0f, 8.0f), true},      // corners: patch and writes clipped
        {region(63.0f, 47.0f, 12.0f, 8.0f), true},    {region(60.5f, 2.5f, 30.0f, 30.0f), true},
        {region(32.0f, 24.0f, 200.0f, 200.0f), true},  // covers the whole canvas
        {region(NaN, 24.0f, 12.0f, 8.0f), false},     {region(32.0f, 24.0f, INF, INF), true},
    };
    GazeWarper warper(10.0f);
    warper = GazeWarper(warper.strength(), warper.variant(), 10.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.center_x << "," << c.r.center_y << " "
                                        << c.r.radius_x << "x" << c.r.radius_y);
        const Frame original = pattern_canvas();
        Frame canvas = original.copy();
        warper.warp_eye(canvas, c.r, true);
        EXPECT_EQ(canvas.data == original.data, !c.changes);
        EXPECT_EQ(count_black(canvas), count_black(original));
        for (std::uint32_t y = 0; y < 48; ++y)
            for (std::uint32_t x = 0; x < 64; ++x)
                if (!(ellipse_e(x, y, c.r) < 1.0f)) {
                    ASSERT_EQ(canvas.get_pixel(x, y), original.get_pixel(x, y));
                }
    }
}

// Centroid of the dark pixels in a box, each weighted by how far its luma is below 128.
std::pair<float, float> dark_centroid(const Frame& f, const EyeWarp& box) {
    double sx = 0.0, sy = 0.0, sw = 0.0;
    for (std::uint32_t y = box.rect.y; y < box.rect.bottom(); ++y)
        for (std::uint32_t x = box.rect.x; x < box.rect.right(); ++x) {
            const int luma = static_cast<int>(iris_luma(f.get_pixel(x, y)));
            if (luma >= 128)
                continue;
            sx += (128 - luma) * double(x);
            sy += (128 - luma) * double(y);
            sw += 128 - luma;
        }
    return {float(sx / sw), float(sy / sw)};
}

TEST(GazeCorrection, VirtualPresenterIrisesMoveUpAndInward) {
    // The warp centres on the detector's eye points, which sit about 15 px inward of and 11 px
    // above the painted irises, so the irises lie near the rim where the weight is small: at the
    // default strength they move by hundredths of a pixel. A strength held at the displacement
    // limits moves them by about half a pixel.
    GazeWarper warper(10.0f);
    Frame out;
    for (int i = 0; i < 12; ++i)
        out = step(warper, presenter());
    ASSERT_GT(warper.applied_strength(), 4.5f);

    const auto regions = IrisTracker::eye_regions(presenter_detection(), 1280, 720);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "left" : "right");
        const EyeWarp box = *warper.plan_eye_warp(regions[i], i == 0, 1280, 720);
        const auto [bx, by] = dark_centroid(presenter(), box);
        const auto [ax, ay] = dark_centroid(out, box);
        EXPECT_LT(ay, by - 0.3f);  // up
        if (i == 0) {
            EXPECT_GT(ax, bx + 0.3f);  // right, toward the face's middle
        } else {
            EXPECT_LT(ax, bx - 0.3f);  // left, toward the face's middle
        }
    }
    EXPECT_EQ(count_black(out), 0);
}

// Each eye's rows split into bands (as the band worker would run them, here one after another
// in an uneven order) give the same bytes as one pass: a warped pixel reads only the patch.
TEST(GazeCorrection, RowBandsMatchOnePass) {
    const auto split = [](std::uint32_t begin, std::uint32_t end, const RowJob& job) {
        const std::uint32_t a = begin + (end - begin) / 3;
        const std::uint32_t b = a + 1 < end ? a + 1 : end;
        job(b, end, 1);
        job(begin, a, 0);
        job(a, b, 0);
    };
    GazeWarper whole(10.0f);
    GazeWarper banded(10.0f);
    Frame one_pass = presenter().copy();
    Frame in_bands = presenter().copy();
    for (int i = 0; i < 3; ++i) {
        whole.correct(one_pass, presenter_detection());
        banded.correct(in_bands, presenter_detection(), split);
    }
    EXPECT_EQ(banded.applied_strength(), whole.applied_strength());
    EXPECT_TRUE(in_bands.data == one_pass.data);
    EXPECT_FALSE(one_pass.data == presenter().data);
}

}  // namespace
}  // namespace cinlume
