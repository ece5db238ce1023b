#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <ostream>
#include <random>

#include "capture/virtual_camera.hpp"
#include "scenes.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/cascade_face_detector.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {

// Windows in failure messages as their four floats, to nine digits.
void PrintTo(const NormRect& r, std::ostream* os) {
    *os << std::setprecision(9) << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height
        << ")";
}

namespace {

std::optional<FaceDetection> face(float x, float y, float w, float h) {
    return FaceDetection::from_box({x, y, w, h});
}

using test::random_frame;

TEST(AutoFramer, FirstFaceRetargetsAndSmoothsOnce) {
    AutoFramer framer;
    framer.update(face(0.4f, 0.3f, 0.2f, 0.3f));
    ASSERT_TRUE(framer.anchor().has_value());
    // c = (0.5, 0.45): 0.3 + 0.5 * 0.3 is 0.450000018 in f32.
    EXPECT_EQ(*framer.anchor(), (NormPoint{0.5f, 0.450000018f}));
    // h = 0.3 * 2.4 / 1.35; w = h / (16/9) = 0.3 raised to 0.35; x = 0.5 - 0.175;
    // y = 0.45 - 0.18 h - 0.4 h.
    EXPECT_EQ(framer.target(), (NormRect{0.324999988f, 0.140666649f, 0.349999994f, 0.533333361f}));
    // One smoothing step of 8 % from the whole frame.
    EXPECT_EQ(framer.current(),
              (NormRect{0.0259999987f, 0.0112533318f, 0.948000014f, 0.96266669f}));
}

TEST(AutoFramer, FramesTheVirtualPresenterAtTimeZero) {
    FaceDetector detector;
    const auto d = detector.detect(render_studio_subject(1280, 720, 0.0f));
    ASSERT_TRUE(d.has_value());
    AutoFramer framer;
    framer.update(d);
    EXPECT_EQ(framer.target(), (NormRect{0.324999988f, 0.247950613f, 0.349999994f, 0.434567928f}));
    EXPECT_EQ(framer.current(),
              (NormRect{0.0259999987f, 0.0198360495f, 0.948000014f, 0.954765439f}));
}

TEST(AutoFramer, WindowLimits) {
    struct Case {
        NormRect box;
        NormRect target;
    };
    const Case cases[] = {
        // Tall face: h 1.0667 limited to 1, w = 1 / (16/9), y limited to 0.
        {{0.4f, 0.2f, 0.2f, 0.6f}, {0.21875f, 0.0f, 0.5625f, 1.0f}},
        // Smallest detector face: h 0.2133 raised to 0.4, w 0.225 raised to 0.35.
        {{0.4f, 0.2f, 0.2f, 0.12f}, {0.324999988f, 0.0279999822f, 0.349999994f, 0.400000006f}},
        // Centre x 0.95: x = 0.775 limited to 1 - 0.35.
        {{0.9f, 0.3f, 0.1f, 0.2f}, {0.649999976f, 0.167999998f, 0.349999994f, 0.400000006f}},
        // Centre near the top-left corner: both corners limited to 0.
        {{0.0f, 0.0f, 0.1f, 0.12f}, {0.0f, 0.0f, 0.349999994f, 0.400000006f}},
    };
    for (const Case& c : cases) {
        AutoFramer framer;
        framer.update(FaceDetection::from_box(c.box));
        EXPECT_EQ(framer.target(), c.target) << c.box.x << " " << c.box.height;
        EXPECT_LE(framer.target().x + framer.target().width, 1.0f);
        EXPECT_LE(framer.target().y + framer.target().height, 1.0f);
    }
}

TEST(AutoFramer, DeadZoneIsMeasuredFromTheAnchor) {
    AutoFramer framer;
    framer.update(face(0.4f, 0.3f, 0.2f, 0.3f));  // anchor (0.5, 0.45)
    const NormRect first = framer.target();

    // A drift of 0.03 per frame: the first step stays inside the dead zone...
    framer.update(face(0.43f, 0.3f, 0.2f, 0.3f));
    EXPECT_EQ(framer.target(), first);
    EXPECT_EQ(*framer.anchor(), (NormPoint{0.5f, 0.450000018f}));
    // ...the second is 0.06 from the anchor and retargets; the anchor becomes the new centre.
    framer.update(face(0.46f, 0.3f, 0.2f, 0.3f));
    EXPECT_EQ(*framer.anchor(), (NormPoint{0.560000002f, 0.450000018f}));
    EXPECT_NE(framer.target(), first);

    struct Move {
        float dx;
        float dy;
        bool retargets;
    };
    // The distance is Euclidean: 0.03 on both axes (0.042) retargets, 0.02 on both (0.028)
    // does not; 0.03 vs 0.04 along one axis.
    const Move moves[] = {{0.03f, 0.0f, false}, {0.04f, 0.0f, true},   {0.0f, 0.03f, false},
                          {0.0f, -0.04f, true}, {0.02f, 0.02f, false}, {0.03f, 0.03f, true}};
    for (const Move& m : moves) {
        AutoFramer f;
        f.update(face(0.4f, 0.3f, 0.2f, 0.3f));
        const NormPoint anchor = *f.anchor();
        f.update(face(0.4f + m.dx, 0.3f + m.dy, 0.2f, 0.3f));
        EXPECT_EQ(*f.anchor() != anchor, m.retargets) << m.dx << " " << m.dy;
        EXPECT_EQ(f.target().x != 0.325f || f.target().y != first.y, m.retargets);
    }
}

TEST(AutoFramer, NoFaceKeepsGlidingToTheLastTarget) {
    AutoFramer framer;
    framer.update(std::nullopt);
    EXPECT_FALSE(framer.anchor().has_value());
    EXPECT_EQ(framer.current(), (NormRect{0.0f, 0.0f, 1.0f, 1.0f}));

    framer.update(face(0.4f, 0.3f, 0.2f, 0.3f));
    const NormRect target = framer.target();
    const NormPoint anchor = *framer.anchor();
    float gap = target.width - framer.current().width;
    for (int i = 0; i < 100; ++i) {
        const NormRect before = framer.current();
        framer.update(std::nullopt);
        EXPECT_EQ(framer.current().x, before.x + 0.08f * (target.x - before.x));
        const float next_gap = framer.current().width - target.width;
        EXPECT_LT(std::abs(next_gap), std::abs(gap));
        gap = next_gap;
    }
    EXPECT_EQ(framer.target(), target);
    EXPECT_EQ(*framer.anchor(), anchor);
    EXPECT_NEAR(framer.current().width, target.width, 1e-3f);
}

TEST(AutoFramer, FullFrameWindowCopiesTheSource) {
    Frame src = random_frame(1280, 720, 7);
    src.timestamp_ms = 4242;
    const AutoFramer framer;  // window (0, 0, 1, 1) until a face is found
    const Frame canvas = framer.render(src, 1280, 720);
    ASSERT_EQ(canvas.width, 1280u);
    ASSERT_EQ(canvas.height, 720u);
    EXPECT_EQ(canvas.timestamp_ms, 4242u);
    // An exact copy, except that the last column and row repeat column 1278 and row 718.
    std::uint32_t mismatches = 0;
    for (std::uint32_t y = 0; y < 720; ++y)
        for (std::uint32_t x = 0; x < 1280; ++x)
            mismatches +=
                canvas.get_pixel(x, y) != src.get_pixel(std::min(x, 1278u), std::min(y, 718u));
    EXPECT_EQ(mismatches, 0u);
}

TEST(AutoFramer, FullFrameWindowOfALargerSource) {
    const Frame src = random_frame(1920, 1080, 8);
    const Frame canvas = AutoFramer{}.render(src, 1280, 720);
    // Step 1.5: canvas column 1279 samples 1918.5, limited to 1918; on even rows the row
    // position is whole, so the pixel is exactly the source's.
    for (std::uint32_t oy = 0; oy < 720; oy += 2)
        ASSERT_EQ(canvas.get_pixel(1279, oy), src.get_pixel(1918, oy * 3 / 2)) << oy;
    EXPECT_EQ(canvas.get_pixel(1279, 719), src.get_pixel(1918, 1078));
    EXPECT_EQ(canvas.get_pixel(0, 0), src.get_pixel(0, 0));
}

TEST(AutoFramer, SourcesTooSmallToSampleGiveABlackCanvas) {
    for (const auto& [w, h] :
         {std::pair{1u, 1u}, std::pair{1u, 720u}, std::pair{1280u, 1u}, std::pair{0u, 0u}}) {
        Frame src = random_frame(w, h, 3);
        src.timestamp_ms = 99;
        const Frame canvas = AutoFramer{}.render(src, 1280, 720);
        EXPECT_EQ(canvas.width, 1280u);
        EXPECT_EQ(canvas.height, 720u);
        EXPECT_EQ(canvas.timestamp_ms, 99u);
        EXPECT_EQ(canvas.data, Frame::new_frame(1280, 720).data) << w << "x" << h;
    }
    // 2x2 is the smallest source that can be read: every sample sits on pixel (0, 0).
    Frame two = random_frame(2, 2, 4);
    const Frame canvas = AutoFramer{}.render(two, 64, 36);
    for (std::uint32_t y = 0; y < 36; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(canvas.get_pixel(x, y), two.get_pixel(0, 0));
}

// The pipeline's order on the moving virtual presenter: detect on the captured frame, update,
// render, detect on the canvas (which shares the held box). The window must settle so that the
// face centre sits 0.58 of the window height below its top and in the middle horizontally.
// Everything is normalized, so a 640x360 camera and canvas behave like 1280x720 and keep the
// sanitizer run short.
TEST(AutoFramer, FollowsTheMovingPresenter) {
    FaceDetector detector;
    AutoFramer framer;
    const int frames = 300;  // 5 s of virtual time at 60 frames per second
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / 60.0f;
        const Frame captured = render_studio_subject(640, 360, t);
        const auto d1 = detector.detect(captured);
        ASSERT_TRUE(d1.has_value()) << i;
        framer.update(d1);
        const Frame canvas = framer.render(captured, 640, 360);
        const auto d2 = detector.detect(canvas);
        ASSERT_TRUE(d2.has_value()) << i;
        if (i < 180)
            continue;  // 3 s to converge: 95 % of a gap closes in about 36 frames

        const NormRect& f = d1->bbox;
        const NormRect& win = framer.current();
        const float rel_x = ((f.x + 0.5f * f.width) - win.x) / win.width;
        const float rel_y = ((f.y + 0.5f * f.height) - win.y) / win.height;
        // The head swings horizontally at up to 0.12 frame widths per second (0.002 per
        // frame). The target only moves once the centre is 0.035 from the anchor, and the
        // smoothing trails a steadily moving target by about (1 - 0.08) / 0.08 = 11.5 frames,
        // 0.023. Both together, in units of the 0.35-wide window, are about 0.17; vertically
        // the bob is ten times slower, so the dead zone (0.035 of a 0.435-high window, 0.08)
        // dominates.
        EXPECT_NEAR(rel_x, 0.5f, 0.2f) << i;
        EXPECT_NEAR(rel_y, 0.58f, 0.1f) << i;
        // The canvas shows the window stretched, so the face found on it sits there too.
        const NormRect& g = d2->bbox;
        EXPECT_NEAR(g.x + 0.5f * g.width, 0.5f, 0.2f) << i;
        EXPECT_NEAR(g.y + 0.5f * g.height, 0.58f, 0.1f) << i;
        // The window has taken the face-derived size. The face box is 88 or 92 pixels high
        // depending on where the 4-pixel grid cuts the head, so the window height lies
        // between 88/360 and 92/360 times 2.4/1.35.
        EXPECT_NEAR(win.width, 0.35f, 1e-4f) << i;
        EXPECT_GE(win.height, 0.4345f) << i;
        EXPECT_LE(win.height, 0.4544f) << i;
    }
}

// --- Framing options -------------------------------------------------------------------------

FramingSettings zoomed(float zoom) {
    FramingSettings s;
    s.zoom = zoom;
    return s;
}

FramingSettings undistorted() {
    FramingSettings s;
    s.undistorted = true;
    return s;
}

TEST(AutoFramerOptions, ZoomSetsHowMuchOfTheWindowTheFaceFills) {
    struct Case {
        float zoom;
        NormRect target;  // for the face (0.4, 0.3, 0.2, 0.3), centre (0.5, 0.45)
    };
    const Case cases[] = {
        // The standard shot: h = 0.3 * 2.4 / 1.35, the face fills 0.5625 of it.
        {1.35f, {0.324999988f, 0.140666649f, 0.349999994f, 0.533333361f}},
        // Wider: h = 0.8, w = 0.45; the top would be above the frame and is held at 0.
        {0.9f, {0.274999976f, 0.0f, 0.450000048f, 0.800000072f}},
        // Closer: h = 0.36 is raised to the 0.4 minimum, so the face fills at most 0.75.
        {2.0f, {0.324999988f, 0.218000010f, 0.349999994f, 0.400000006f}},
        // Widest accepted: h = 1.44 held at the whole frame height.
        {MIN_FRAMING_ZOOM, {0.21875f, 0.0f, 0.5625f, 1.0f}},
    };
    for (const Case& c : cases) {
        AutoFramer framer(zoomed(c.zoom));
        framer.update(face(0.4f, 0.3f, 0.2f, 0.3f));
        EXPECT_EQ(framer.target(), c.target) << c.zoom;
    }
}

TEST(AutoFramerOptions, UndistortedWindowKeepsTheCanvasProportions) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        NormRect box;
        NormRect target;
    };
    const Case cases[] = {
        // 16:9 source: w = h (0.5333), the same height as the standard shot.
        {1280,
         720,
         {0.4f, 0.3f, 0.2f, 0.3f},
         {0.233333319f, 0.140666649f, 0.533333361f, 0.533333361f}},
        // Smallest face: h = 0.4 and w = 0.4 (the width's 0.35 minimum is below it).
        {1280,
         720,
         {0.4f, 0.2f, 0.2f, 0.12f},
         {0.300000012f, 0.0279999822f, 0.400000006f, 0.400000006f}},
        // Tall face: h held at 1, so w = 1: the whole frame.
        {1280, 720, {0.4f, 0.2f, 0.2f, 0.6f}, {0.0f, 0.0f, 1.0f, 1.0f}},
        // Face at the right edge: x held at 1 - w.
        {1280,
         720,
         {0.9f, 0.3f, 0.1f, 0.2f},
         {0.600000024f, 0.167999998f, 0.400000006f, 0.400000006f}},
        // 4:3 source: w = 4/3 h; a tall face is held at the full width, h = 0.75 (k rounds
        // below 4/3, so h and the wide window come out an ulp over 0.75).
        {640,
         480,
         {0.4f, 0.3f, 0.2f, 0.3f},
         {0.144444436f, 0.140666649f, 0.711111128f, 0.533333361f}},
        {640, 480, {0.4f, 0.2f, 0.2f, 0.6f}, {0.0f, 0.064999938f, 1.0f, 0.75000006f}},
        // 2.4:1 source: w = 0.74 h, so the width's 0.35 minimum raises h to 0.4725; the top is
        // held at 0.
        {1920, 800, {0.4f, 0.2f, 0.2f, 0.12f}, {0.324999988f, 0.0f, 0.349999994f, 0.472499967f}},
    };
    for (const Case& c : cases) {
        AutoFramer framer(undistorted());
        framer.update(FaceDetection::from_box(c.box), SourceInfo{c.width, c.height, 0});
        const NormRect& t = framer.target();
        EXPECT_EQ(t, c.target) << c.width << "x" << c.height << " face " << c.box.height;
        // In source pixels the window has the canvas's 16:9 shape, and it lies in the frame.
        const float pixel_aspect =
            (t.width * static_cast<float>(c.width)) / (t.height * static_cast<float>(c.height));
        EXPECT_NEAR(pixel_aspect, 16.0f / 9.0f, 1e-5f);
        EXPECT_LE(t.x + t.width, 1.0f);
        EXPECT_LE(t.y + t.height, 1.0f);
        EXPECT_GE(t.x, 0.0f);
        EXPECT_GE(t.y, 0.0f);
    }
    // The widest undistorted window: the whole 16:9 frame, else centred and as large as fits.
    const AutoFramer framer(undistorted());
    EXPECT_EQ(framer.wide_window(1280, 720), (NormRect{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(framer.wide_window(640, 480), (NormRect{0.0f, 0.12499997f, 1.0f, 0.75000006f}));
    EXPECT_EQ(framer.wide_window(1920, 800), (NormRect{0.129629612f, 0.0f, 0.740740776f, 1.0f}));
    EXPECT_EQ(AutoFramer{}.wide_window(640, 480), (NormRect{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(AutoFramerOptions, MotionSetsSpeedAndDeadZone) {
    struct Case {
        FramingMotion motion;
        float still;  // largest tested move that leaves the target alone
        float moves;  // smallest tested move that retargets
    };
    const Case cases[] = {
        {STANDARD_MOTION, 0.03f, 0.04f},
        {STEADY_MOTION, 0.06f, 0.08f},
        {RESPONSIVE_MOTION, 0.015f, 0.025f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motion.smoothing);
        FramingSettings settings;
        settings.smoothing = c.motion.smoothing;
        settings.dead_zone = c.motion.dead_zone;
        AutoFramer framer(settings);
        framer.update(face(0.4f, 0.3f, 0.2f, 0.3f));
        // One step covers the motion's share of the way from the whole frame.
        const float s = c.motion.smoothing;
        EXPECT_EQ(framer.current(),
                  (NormRect{s * 0.324999988f, s * 0.140666649f, 1.0f + s * (0.349999994f - 1.0f),
                            1.0f + s * (0.533333361f - 1.0f)}));
        const NormRect first = framer.target();
        framer.update(face(0.4f + c.still, 0.3f, 0.2f, 0.3f));
        EXPECT_EQ(framer.target(), first);
        framer.update(face(0.4f + c.moves, 0.3f, 0.2f, 0.3f));
        EXPECT_NE(framer.target(), first);
    }
}

// A face for one second (60 frames at 60 per second), then the detector's held box (or no
// face): frame n is captured at n * 1000 / 60 ms.
SourceInfo at_frame(std::uint64_t n) {
    return SourceInfo{1280, 720, n * 1000 / 60};
}

std::optional<FaceDetection> held_face(float x, float y, float w, float h) {
    FaceDetection d = FaceDetection::from_box({x, y, w, h});
    d.held = true;
    return d;
}

TEST(AutoFramerOptions, ReturnsToTheWideShotWhenTheFaceIsLost) {
    struct Case {
        std::optional<float> wide_after_s;
        bool no_face;                            // nothing at all instead of the held box
        std::optional<std::uint64_t> wide_from;  // first frame with the wide target
    };
    const Case cases[] = {
        {std::nullopt, false, std::nullopt},  // standard: the held box is framed for ever
        {std::nullopt, true, std::nullopt},
        {1.0f, false, 120},  // lost from frame 60 (1000 ms); 2000 ms is frame 120
        {1.0f, true, 120},
        {0.5f, false, 90},
        {0.0f, false, 60},  // at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wide_after_s.value_or(-1) << " " << c.no_face);
        FramingSettings settings;
        settings.wide_after_s = c.wide_after_s;
        AutoFramer framer(settings);
        std::uint64_t n = 0;
        for (; n < 60; ++n)
            framer.update(face(0.4f, 0.3f, 0.2f, 0.3f), at_frame(n));
        const NormRect framed = framer.target();
        // The held box can be another one (the detector's last, perhaps from the canvas): the
        // standard framing follows it, the wide return keeps the last fresh face's window.
        const NormRect held_box{0.3f, 0.3f, 0.4f, 0.5f};
        const NormRect held =
            c.wide_after_s || c.no_face ? framed : framer.window_for(held_box, 1280, 720);
        for (; n < 300; ++n) {
            const NormRect before = framer.current();
            framer.update(c.no_face
                              ? std::nullopt
                              : held_face(held_box.x, held_box.y, held_box.width, held_box.height),
                          at_frame(n));
            const bool wide = c.wide_from && n >= *c.wide_from;
            const NormRect full{0.0f, 0.0f, 1.0f, 1.0f};
            ASSERT_EQ(framer.target(), wide ? full : held) << n;
            ASSERT_EQ(framer.gone_wide(), wide) << n;
            ASSERT_EQ(framer.anchor().has_value(), !wide) << n;
            // The way back eases with the same smoothing as every other move.
            ASSERT_EQ(framer.current().x, before.x + 0.08f * (framer.target().x - before.x)) << n;
        }
        if (c.wide_from) {
            EXPECT_NEAR(framer.current().width, 1.0f, 1e-4f);
            EXPECT_NEAR(framer.current().x, 0.0f, 1e-4f);
        }
        // A fresh face is framed again at once.
        framer.update(face(0.5f, 0.3f, 0.2f, 0.3f), at_frame(n));
        EXPECT_FALSE(framer.gone_wide());
        EXPECT_EQ(*framer.anchor(), (NormPoint{0.600000024f, 0.450000018f}));
        EXPECT_EQ(framer.target(), framer.window_for({0.5f, 0.3f, 0.2f, 0.3f}, 1280, 720));
    }
}

TEST(AutoFramerOptions, AFaceBackBeforeTheTimeoutRestartsTheCount) {
    FramingSettings settings;
    settings.wide_after_s = 1.0f;
    AutoFramer framer(settings);
    std::uint64_t n = 0;
    for (; n < 10; ++n)
        framer.update(face(0.4f, 0.3f, 0.2f, 0.3f), at_frame(n));
    // 50 frames held (833 ms), one fresh at frame 60, then held from frame 61 (1016 ms): frame
    // 120 (2000 ms) is 984 ms into the new count, frame 121 a full second.
    for (; n < 60; ++n)
        framer.update(held_face(0.4f, 0.3f, 0.2f, 0.3f), at_frame(n));
    framer.update(face(0.4f, 0.3f, 0.2f, 0.3f), at_frame(n++));
    for (; n <= 120; ++n)
        framer.update(held_face(0.4f, 0.3f, 0.2f, 0.3f), at_frame(n));
    EXPECT_FALSE(framer.gone_wide());
    framer.update(held_face(0.4f, 0.3f, 0.2f, 0.3f), at_frame(n));
    EXPECT_TRUE(framer.gone_wide());
}

TEST(AutoFramerOptions, UndistortedFramingReturnsToItsWidestWindow) {
    FramingSettings settings = undistorted();
    settings.wide_after_s = 0.0f;
    AutoFramer framer(settings);
    framer.update(face(0.4f, 0.3f, 0.2f, 0.3f), SourceInfo{640, 480, 0});
    framer.update(held_face(0.4f, 0.3f, 0.2f, 0.3f), SourceInfo{640, 480, 17});
    EXPECT_EQ(framer.target(), (NormRect{0.0f, 0.12499997f, 1.0f, 0.75000006f}));
}

// Undistorted framing starts from its widest window, so on any source every window it shows,
// the frames before the first face and the glide to it included, has the canvas's proportions
// in source pixels. On a 16:9 source that is the whole frame, where every framer starts.
TEST(AutoFramerOptions, UndistortedFramingStartsFromItsWidestWindow) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        NormRect start;
    };
    const Case cases[] = {
        {1280, 720, {0.0f, 0.0f, 1.0f, 1.0f}},
        {640, 480, {0.0f, 0.12499997f, 1.0f, 0.75000006f}},
        {1920, 800, {0.129629612f, 0.0f, 0.740740776f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        AutoFramer framer(undistorted());
        framer.update(std::nullopt, SourceInfo{c.width, c.height, 0});
        EXPECT_EQ(framer.current(), c.start);
        EXPECT_EQ(framer.target(), c.start);
        for (std::uint64_t n = 1; n < 40; ++n) {
            framer.update(face(0.4f, 0.3f, 0.2f, 0.3f), SourceInfo{c.width, c.height, n * 17});
            const NormRect& w = framer.current();
            const float pixel_aspect =
                (w.width * static_cast<float>(c.width)) / (w.height * static_cast<float>(c.height));
            ASSERT_NEAR(pixel_aspect, 16.0f / 9.0f, 1e-5f) << n;
        }
    }
    // The standard window starts from the whole frame whatever the source.
    AutoFramer standard;
    standard.update(std::nullopt, SourceInfo{640, 480, 0});
    EXPECT_EQ(standard.current(), (NormRect{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(standard.target(), (NormRect{0.0f, 0.0f, 1.0f, 1.0f}));
}

// The box the cascade detector reports for a face it found at `hit` (pixels of a 1280 x 720
// frame), with its eyes where a frontal face's are: 0.39 of the way down the cascade's box.
FaceDetection cascade_face(const CascadeHit& hit) {
    FaceDetection face = FaceDetection::from_box(skin_convention_box(hit, 1280, 720));
    const float eye_y = (static_cast<float>(hit.y) + 0.39f * static_cast<float>(hit.height)) / 720;
    face.left_eye = {(static_cast<float>(hit.x) + 0.3f * static_cast<float>(hit.width)) / 1280,
                     eye_y};
    face.right_eye = {(static_cast<float>(hit.x) + 0.7f * static_cast<float>(hit.width)) / 1280,
                      eye_y};
    return face;
}

// Where a point of the frame appears in a window, as shares of the window's width and height.
NormPoint in_window(NormPoint p, const NormRect& w) {
    return {(p.x - w.x) / w.width, (p.y - w.y) / w.height};
}

// Frames until the window stands still on its target, for a face held in place.
int frames_to_settle(AutoFramer& framer, const FaceDetection& face) {
    for (int n = 1; n <= 1000; ++n) {
        framer.update(face, SourceInfo{1280, 720, static_cast<std::uint64_t>(n) * 33});
        if (framer.current() == framer.target())
            return n;
    }
    return -1;
}

TEST(AutoFramerNatural, HeadAndShouldersWithTheEyesOnTheUpperThird) {
    // Faces of an eighth to a quarter of the frame height, with room around them for the shot
    // (nearer the edges the window stops at the frame's edge; larger, it is the widest shot).
    const CascadeHit hits[] = {{620, 300, 90, 90}, {580, 250, 120, 120}, {550, 220, 170, 170}};
    for (const CascadeHit& hit : hits) {
        SCOPED_TRACE(hit.height);
        AutoFramer framer(natural_framing());
        const FaceDetection face = cascade_face(hit);
        framer.update(face, {1280, 720, 0});
        const NormRect& w = framer.target();
        // A true zoom: the window has the canvas proportions in source pixels.
        EXPECT_NEAR(w.width * 1280.0f / (w.height * 720.0f), 16.0f / 9.0f, 1e-4f);
        // The cascade's box (brow to chin) a quarter of the picture height, the head (hair to
        // chin, about 1.4 boxes) a third to two fifths of it.
        const float box_share = static_cast<float>(hit.height) / 720.0f / w.height;
        EXPECT_GT(box_share, 0.24f);
        EXPECT_LT(box_share, 0.29f);
        // The eyes on the upper third line, give or take a twentieth of the picture; the top of
        // the head (0.4 boxes above the cascade's box) below the picture's top edge.
        EXPECT_NEAR(in_window(face.left_eye, w).y, 1.0f / 3.0f, 0.05f);
        const float hair =
            (static_cast<float>(hit.y) - 0.4f * static_cast<float>(hit.height)) / 720;
        EXPECT_GT(in_window({0.5f, hair}, w).y, 0.05f);
        // Centred across.
        EXPECT_NEAR(in_window(face.left_eye, w).x + in_window(face.right_eye, w).x, 1.0f, 0.01f);
        // The glide ends on its target, and then the window stands still.
        const int settled = frames_to_settle(framer, face);
        EXPECT_GT(settled, 0);
        EXPECT_LT(settled, 150);
        const NormRect still = framer.current();
        for (int n = 0; n < 5; ++n) {
            framer.update(face, {1280, 720, 100'000});
            EXPECT_EQ(framer.current(), still);
        }
    }
}

TEST(AutoFramerNatural, FramesTheGroupWhenItFitsElseTheFollowedFace) {
    const auto framed = [](const CascadeHit& followed, const CascadeHit& other) {
        FaceDetection face = cascade_face(followed);
        const NormRect a = face.bbox;
        const NormRect b = cascade_face(other).bbox;
        const float x = std::min(a.x, b.x);
        const float y = std::min(a.y, b.y);
        face.group = NormRect{x, y, std::max(a.x + a.width, b.x + b.width) - x,
                              std::max(a.y + a.height, b.y + b.height) - y};
        return face;
    };
    // Two people side by side: both faces in the window, each with half a face of room beside
    // and above and below it.
    const CascadeHit left{300, 260, 130, 130};
    const CascadeHit right{800, 240, 150, 150};
    AutoFramer framer(natural_framing());
    framer.update(framed(right, left), {1280, 720, 0});
    EXPECT_TRUE(framer.framing_group());
    const NormRect& w = framer.target();
    for (const CascadeHit& hit : {left, right}) {
        const NormRect box = skin_convention_box(hit, 1280, 720);
        const NormPoint top_left =
            in_window({box.x - 0.5f * box.width, box.y - 0.5f * box.height}, w);
        const NormPoint bottom_right =
            in_window({box.x + 1.5f * box.width, box.y + 1.5f * box.height}, w);
        EXPECT_GE(top_left.x, 0.0f);
        EXPECT_GE(top_left.y, 0.0f);
        EXPECT_LE(bottom_right.x, 1.0f);
        EXPECT_LE(bottom_right.y, 1.0f);
    }
    // Too far apart for the widest shot: the followed face alone, as if it were the only one.
    const CascadeHit far_left{10, 300, 110, 110};
    const CascadeHit far_right{1150, 300, 120, 120};
    AutoFramer apart(natural_framing());
    apart.update(framed(far_right, far_left), {1280, 720, 0});
    EXPECT_FALSE(apart.framing_group());
    AutoFramer alone(natural_framing());
    alone.update(cascade_face(far_right), {1280, 720, 0});
    EXPECT_EQ(apart.target(), alone.target());
    // A group that just fits does not pull a shot of one face wider until it fits with room to
    // spare; a group shot keeps it while it fits.
    const NormRect widest = apart.wide_window(1280, 720);
    FaceDetection edge = framed(far_right, {200, 300, 110, 110});
    ASSERT_TRUE(edge.group);
    apart.update(edge, {1280, 720, 33});
    const bool fits_with_room = apart.target().height <= 0.9f * widest.height;
    EXPECT_EQ(apart.framing_group(), fits_with_room);
}

}  // namespace
}  // namespace cinlume
