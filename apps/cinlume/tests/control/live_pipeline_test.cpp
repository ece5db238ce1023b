// Changes applied to a running chain between frames.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/canvas.hpp"
#include "pipeline/video_pipeline.hpp"
#include "stepped_camera.hpp"

namespace cinlume {
namespace {

constexpr int FRAMES = 8;
constexpr int CHANGE_AT = 3;  // the change is made before this call (counting from 0)

// The canvases of FRAMES calls; before call CHANGE_AT the switches become `change(switches)`.
template <typename Change>
std::vector<Frame> run(const PipelineSettings& settings, Change change) {
    VideoPipeline pipeline(settings, std::make_unique<SteppedCamera>());
    EXPECT_TRUE(pipeline.start());
    std::vector<Frame> frames;
    for (int i = 0; i < FRAMES; ++i) {
        if (i == CHANGE_AT) {
            ChainSwitches next = pipeline.switches();
            change(next);
            EXPECT_TRUE(pipeline.apply(next));
        }
        Result<ProcessedFrame> processed = pipeline.process_frame();
        EXPECT_TRUE(processed);
        frames.push_back(std::move(processed->canvas));
    }
    EXPECT_TRUE(pipeline.stop());
    return frames;
}

bool same(const Frame& a, const Frame& b) {
    return a.width == b.width && a.height == b.height &&
           std::equal(a.data.begin(), a.data.end(), b.data.begin(), b.data.end());
}

// The finishing stages keep nothing between frames: once changed, a chain gives the frames of a
// chain that had the new switches from the start. With overlapping frames the frame already
// framed when the change came is finished as it was framed, so the change shows one frame later.
TEST(LiveChain, ChangedFinishingStagesGiveTheFramesOfAChainStartedWithThem) {
    struct Case {
        const char* name;
        void (*change)(ChainSwitches&);
        void (*start)(PipelineSettings&);
    };
    const Case cases[] = {
        {"look", [](ChainSwitches& s) { s.lut_preset = LutPreset::FilmPunch; },
         [](PipelineSettings& p) { p.lut_preset = LutPreset::FilmPunch; }},
        {"skin and relight",
         [](ChainSwitches& s) {
             s.skin_smoothing = false;
             s.relight = false;
         },
         [](PipelineSettings& p) {
             p.skin_smoothing = false;
             p.relight = false;
         }},
    };
    for (const bool overlap : {false, true}) {
        for (const Case& c : cases) {
            PipelineSettings settings;
            settings.overlap_frames = overlap;
            const std::vector<Frame> before = run(settings, [](ChainSwitches&) {});
            const std::vector<Frame> changed = run(settings, c.change);
            const std::vector<Frame> again = run(settings, c.change);
            PipelineSettings started = settings;
            c.start(started);
            const std::vector<Frame> after = run(started, [](ChainSwitches&) {});
            const int shows_at = CHANGE_AT + (overlap && usable_processors() > 1 ? 1 : 0);
            for (int i = 0; i < FRAMES; ++i) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", overlap " << overlap << ", frame " << i);
                EXPECT_TRUE(same(changed[i], again[i]));  // the same change at the same frame
                EXPECT_TRUE(same(changed[i], i < shows_at ? before[i] : after[i]));
            }
        }
    }
}

// The canvas keeps the session's size: framing switched off shows the whole captured frame on
// the 1280x720 canvas; switched on in a session started without it, the cameraman's window at
// the captured frame's size.
TEST(LiveChain, FramingSwitchKeepsTheCanvasSize) {
    for (const bool framing : {true, false}) {
        PipelineSettings settings;
        settings.auto_framing = framing;
        VideoPipeline pipeline(settings, std::make_unique<SteppedCamera>(1.0f / 60.0f, 640, 360));
        ASSERT_TRUE(pipeline.start());
        const std::uint32_t width = framing ? CANVAS_WIDTH : 640;
        for (int i = 0; i < 4; ++i) {
            if (i == 2) {
                ChainSwitches next = pipeline.switches();
                next.auto_framing = !framing;
                ASSERT_TRUE(pipeline.apply(next));
            }
            Result<ProcessedFrame> processed = pipeline.process_frame();
            ASSERT_TRUE(processed);
            EXPECT_EQ(processed->canvas.width, width) << framing << " " << i;
        }
    }
}

}  // namespace
}  // namespace cinlume
