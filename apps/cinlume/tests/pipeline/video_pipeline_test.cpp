#include <gtest/gtest.h>

#include <memory>

#include "capture/virtual_camera.hpp"
#include "image/canvas.hpp"
#include "pipeline/video_pipeline.hpp"

namespace cinlume {
namespace {

// A camera that fails after a given number of frames (there is no other way to make capture
// fail). Each frame shows the presenter a tenth of a second later than the one before.
class ScriptedCamera final : public CameraSource {
  public:
    explicit ScriptedCamera(int good_frames) : good_frames_(good_frames) {}
    Result<void> start() override { return {}; }
    Result<Frame> capture_frame() override {
        if (good_frames_-- <= 0)
            return fail("Camera unplugged");
        return render_studio_subject(CANVAS_WIDTH, CANVAS_HEIGHT,
                                     0.1f * static_cast<float>(shown_++));
    }
    Result<void> stop() override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {CANVAS_WIDTH, CANVAS_HEIGHT};
    }
    bool is_running() const override { return true; }

  private:
    int good_frames_;
    int shown_ = 0;
};

PipelineSettings overlapping(bool overlap) {
    PipelineSettings settings;
    settings.overlap_frames = overlap;
    return settings;
}

TEST(VideoPipeline, FrameRateFromInterval) {
    EXPECT_EQ(fps_from_interval(0.05f), 1.0f / 0.05f);
    EXPECT_EQ(fps_from_interval(0.0001f), 30.0f);
    EXPECT_EQ(fps_from_interval(0.00005f), 30.0f);
    EXPECT_EQ(fps_from_interval(-1.0f), 30.0f);
}

class EitherThreading : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(VideoPipeline, EitherThreading, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Overlapped" : "Banded"; });

// Overlapped, the capture error is met while the second frame is finished: it still comes after
// that frame, and the counters stay those of the frames returned.
TEST_P(EitherThreading, CaptureErrorLeavesCountersAlone) {
    VideoPipeline pipeline(overlapping(GetParam()), std::make_unique<ScriptedCamera>(2));
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(pipeline.process_frame());
    auto second = pipeline.process_frame();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stats.frame_number, 2u);
    const Instant last = pipeline.last_frame_time();

    auto third = pipeline.process_frame();
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message(), "Camera unplugged");
    EXPECT_EQ(pipeline.frame_count(), 2u);
    EXPECT_EQ(pipeline.last_frame_time(), last);
    EXPECT_EQ(pipeline.last_stats().frame_number, 2u);
    EXPECT_EQ(pipeline.process_frame().error().message(), "Camera unplugged");
}

// Frames finished on the second thread while the next one is framed come out in order, with the
// bytes and statistics of the chain run one frame at a time.
TEST(VideoPipeline, OverlappedFramesAreTheFramesOneAtATime) {
    VideoPipeline plain(overlapping(false), std::make_unique<ScriptedCamera>(12));
    VideoPipeline overlapped(overlapping(true), std::make_unique<ScriptedCamera>(12));
    ASSERT_TRUE(plain.start());
    ASSERT_TRUE(overlapped.start());
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        auto want = plain.process_frame();
        auto got = overlapped.process_frame();
        ASSERT_TRUE(want && got);
        EXPECT_EQ(got->stats.frame_number, want->stats.frame_number);
        EXPECT_EQ(got->stats.face_tracked, want->stats.face_tracked);
        EXPECT_EQ(got->stats.gaze_corrected, want->stats.gaze_corrected);
        EXPECT_EQ(got->canvas.width, want->canvas.width);
        EXPECT_TRUE(got->canvas.data == want->canvas.data);
    }
    EXPECT_FALSE(plain.process_frame());
    EXPECT_FALSE(overlapped.process_frame());
    ASSERT_TRUE(overlapped.stop());
}

TEST(VideoPipeline, NoFramingPassesTheCapturedFrameSize) {
    PipelineSettings config;
    config.auto_framing = false;
    config.lut_preset = LutPreset::None;
    VideoPipeline pipeline(config, std::make_unique<VirtualCamera>(320, 200));
    ASSERT_TRUE(pipeline.start());
    auto out = pipeline.process_frame();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->canvas.width, 320u);
    EXPECT_EQ(out->canvas.height, 200u);
    ASSERT_TRUE(pipeline.stop());
}

}  // namespace
}  // namespace cinlume
