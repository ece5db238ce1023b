// The framing options through the whole chain, on the virtual presenter with a stepped clock:
// frame n is captured at n / 60 s, and frames can have a region covered in black.
#include <gtest/gtest.h>

#include <memory>

#include "pipeline/video_pipeline.hpp"
#include "scenes.hpp"
#include "stepped_camera.hpp"

namespace cinlume {
namespace {

// Bounding box of the canvas's black pixels (every channel below 8); empty when there are none.
PixelRect black_extent(const Frame& canvas) {
    return test::black_extent(canvas.width, canvas.height, canvas.data.data());
}

// Share of the canvas that is bright (red from 110 up): the presenter's head.
float head_share(const Frame& canvas) {
    std::uint64_t bright = 0;
    for (std::size_t i = 0; i < canvas.data.size(); i += 3)
        bright += canvas.data[i] >= 110;
    return static_cast<float>(bright) / static_cast<float>(canvas.data.size() / 3);
}

// Every place the swinging, bobbing head reaches: x 0.15 ... 0.85, y 0.1 ... 0.8 of the frame.
constexpr PixelRect COVER{192, 72, 896, 504};
// The face is seen for frames 0 ... 19 and covered for frames 20 ... 49.
constexpr std::uint64_t COVERED_FROM = 20;
constexpr std::uint64_t COVERED_TO = 50;

// The canvases of frames 0 ... last of the covered clip, handed to `look` with their number.
template <typename Look>
void run_covered_clip(const PipelineSettings& settings, std::uint64_t last, Look look) {
    auto camera = std::make_unique<SteppedCamera>();
    camera->blank(COVER, COVERED_FROM, COVERED_TO);
    VideoPipeline pipeline(settings, std::move(camera));
    ASSERT_TRUE(pipeline.start());
    for (std::uint64_t n = 0; n <= last; ++n) {
        Result<ProcessedFrame> out = pipeline.process_frame();
        ASSERT_TRUE(out) << out.error().message();
        look(n, out->canvas);
    }
}

PipelineSettings plain_chain() {
    PipelineSettings settings;
    settings.lut_preset = LutPreset::None;  // black stays black, the head stays bright
    settings.gaze_correction = false;
    // Quicker than standard, to keep the clip short: 0.6^20 of a gap, under 0.05 pixels of the
    // canvas, is left after 20 frames.
    settings.framing.smoothing = 0.4f;
    return settings;
}

TEST(FramingOptions, ReturnsToTheFullFrameWhenTheFaceIsCovered) {
    PipelineSettings settings = plain_chain();
    settings.framing.wide_after_s = 0.1f;
    // Covered from frame 20 (333 ms); 100 ms later is frame 26 (433 ms).
    run_covered_clip(settings, 70, [](std::uint64_t n, const Frame& canvas) {
        if (n == COVERED_FROM - 1) {
            EXPECT_TRUE(black_extent(canvas).empty());
            EXPECT_GT(head_share(canvas), 0.25f) << "framed close";
        }
        if (n >= COVERED_FROM && n < 26) {
            // The window still holds the last face, inside the cover: all black.
            EXPECT_EQ(black_extent(canvas), (PixelRect{0, 0, 1280, 720})) << n;
        }
        if (n == 28) {
            // Easing out: the cover's edges come into view.
            const PixelRect black = black_extent(canvas);
            EXPECT_GT(black.x, 0u);
            EXPECT_LT(black.right(), 1280u);
        }
        if (n >= 46 && n < COVERED_TO) {
            // Back at the full frame: the canvas is the camera's picture, cover where it was.
            const PixelRect black = black_extent(canvas);
            EXPECT_NEAR(black.x, COVER.x, 2) << n;
            EXPECT_NEAR(black.y, COVER.y, 2) << n;
            EXPECT_NEAR(black.right(), COVER.right(), 2) << n;
            EXPECT_NEAR(black.bottom(), COVER.bottom(), 2) << n;
        }
        if (n == 70) {
            // The face came back at frame 50 and is framed close again.
            EXPECT_TRUE(black_extent(canvas).empty());
            EXPECT_GT(head_share(canvas), 0.25f);
        }
    });
}

// Without the option the cameraman frames the detector's held box for ever (here the box last
// found on the canvas, which moves the window once): it stays close, well inside the cover's
// width, where the option above is on its way back to the full frame.
TEST(FramingOptions, StandardFramingHoldsTheLastFace) {
    run_covered_clip(plain_chain(), 35, [](std::uint64_t n, const Frame& canvas) {
        if (n == 28 || n == 35) {  // where the wide return shows the cover's edges
            const PixelRect black = black_extent(canvas);
            EXPECT_EQ(black.x, 0u) << n;
            EXPECT_EQ(black.width, 1280u) << n;
        }
    });
}

}  // namespace
}  // namespace cinlume
