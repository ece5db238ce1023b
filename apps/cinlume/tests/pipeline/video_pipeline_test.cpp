#include <gtest/gtest.h>

#include <memory>

#include "capture/virtual_camera.hpp"
#include "image/canvas.hpp"
#include "pipeline/video_pipeline.hpp"

namespace cinlume {
namespace {

// A camera that fails after a given number of frames (there is no other way to make capture fail).
class ScriptedCamera final : public CameraSource {
  public:
    explicit ScriptedCamera(int good_frames) : good_frames_(good_frames) {}
    Result<void> start() override { return {}; }
    Result<Frame> capture_frame() override {
        if (good_frames_-- <= 0)
            return fail("Camera unplugged");
        return render_studio_subject(CANVAS_WIDTH, CANVAS_HEIGHT, 0.0f);
    }
    Result<void> stop() override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {CANVAS_WIDTH, CANVAS_HEIGHT};
    }
    bool is_running() const override { return true; }

  private:
    int good_frames_;
};

TEST(VideoPipeline, FrameRateFromInterval) {
    EXPECT_EQ(fps_from_interval(0.05f), 1.0f / 0.05f);
    EXPECT_EQ(fps_from_interval(0.0001f), 30.0f);
    EXPECT_EQ(fps_from_interval(0.00005f), 30.0f);
    EXPECT_EQ(fps_from_interval(-1.0f), 30.0f);
}

TEST(VideoPipeline, CaptureErrorLeavesCountersAlone) {
    VideoPipeline pipeline(PipelineSettings{}, std::make_unique<ScriptedCamera>(2));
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
