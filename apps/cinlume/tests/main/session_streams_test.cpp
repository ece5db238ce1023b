// The session's footage pacing and its video output device (through a scripted device).
#include "main/session_streams.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "capture/virtual_camera.hpp"
#include "cinlume/os_error.hpp"
#include "image/canvas.hpp"
#include "main/session.hpp"
#include "streams/fake_video_device.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

// A clock that moves only when told to.
Instant fake_now_value = Instant{} + 1000s;
Instant fake_now() {
    return fake_now_value;
}

// A 16x16 4:2:0 clip of `frames` grey frames at `rate` ("10:1").
fs::path write_clip(const fs::path& dir, int frames, const std::string& rate) {
    const fs::path path = dir / "clip.y4m";
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W16 H16 F" << rate << " Ip C420jpeg\n";
    for (int k = 0; k < frames; ++k)
        out << "FRAME\n" << std::string(16 * 16 * 3 / 2, '\x80');
    return path;
}

// The footage source of `clip`, started (its header read).
std::unique_ptr<FootageSource> started_footage(const fs::path& clip) {
    auto footage = open_footage(clip);
    EXPECT_TRUE(footage);
    EXPECT_TRUE((*footage)->start());
    return std::move(*footage);
}

class FramePacerTest : public ::testing::Test {
  protected:
    FramePacerTest() { fake_now_value = Instant{} + 1000s; }
    test::TempDir dir_{"cinlume_pacer"};
};

TEST_F(FramePacerTest, RealtimeFootageIsDueAtItsCaptureTimes) {
    const auto footage = started_footage(write_clip(dir_.path(), 6, "10:1"));
    StudioConfig config;
    config.realtime = true;
    const FramePacer pacer(config, footage.get(), 16ms, &fake_now);
    // Frame k is due k frame periods after the start: 6 frames at 10 fps take at least 0.5 s.
    EXPECT_EQ(pacer.wait_before(0), 0ms);
    EXPECT_EQ(pacer.wait_before(1), 100ms);
    EXPECT_EQ(pacer.wait_before(5), 500ms);
    fake_now_value += 130ms;  // frame 1 came late: no wait, the next still on its time
    EXPECT_EQ(pacer.wait_before(1), 0ms);
    EXPECT_EQ(pacer.wait_before(2), 70ms);
    fake_now_value += 69ms + 999us;  // a part of a millisecond left is waited for in full
    EXPECT_EQ(pacer.wait_before(2), 1ms);
}

TEST_F(FramePacerTest, FractionalRatesAreDueAtWholeMilliseconds) {
    const auto footage = started_footage(write_clip(dir_.path(), 2, "30000:1001"));
    StudioConfig config;
    config.realtime = true;
    const FramePacer pacer(config, footage.get(), 16ms, &fake_now);
    EXPECT_EQ(pacer.wait_before(1), 33ms);     // 33.37 ms, truncated as the capture time is
    EXPECT_EQ(pacer.wait_before(30), 1001ms);  // exactly
}

TEST_F(FramePacerTest, FootageRunsUnpacedAndCamerasWaitTheirPause) {
    const auto footage = started_footage(write_clip(dir_.path(), 6, "10:1"));
    const StudioConfig config;  // no --realtime
    const FramePacer unpaced(config, footage.get(), 16ms, &fake_now);
    const FramePacer camera(config, nullptr, 16ms, &fake_now);
    for (const std::uint64_t index : {0u, 1u, 5u, 1000u}) {
        EXPECT_EQ(unpaced.wait_before(index), 0ms);
        EXPECT_EQ(camera.wait_before(index), 16ms);
    }
}

class SessionDevice : public ::testing::Test {
  protected:
    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    Run run(const StudioConfig& config) {
        SessionStreams streams;
        streams.device_layer = &layer_;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = run_session(
            config, std::make_unique<VirtualCamera>(CANVAS_WIDTH, CANVAS_HEIGHT), nullptr, streams);
        Run result{status, testing::internal::GetCapturedStdout(),
                   testing::internal::GetCapturedStderr()};
        return result;
    }
    StudioConfig device_config(std::uint64_t frames) const {
        StudioConfig config;
        config.v4l2_out = "/dev/video10";
        config.record_frames = frames;
        config.output_dir = dir_.path() / "rec";
        return config;
    }

    test::TempDir dir_{"cinlume_session_device"};
    std::shared_ptr<test::FakeDeviceScript> script_ = std::make_shared<test::FakeDeviceScript>();
    test::FakeVideoDeviceLayer layer_{script_};
};

TEST_F(SessionDevice, EveryCanvasGoesToTheDevice) {
    const Run run = this->run(device_config(3));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("📹 V4L2 Output: /dev/video10 [Cinlume] 1280x720 YUYV\n\n🔴 Live"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(script_->writes.size(), 3u);
    EXPECT_EQ(script_->log.back(), "close");
    // A live source declares the nominal 30 frames per second.
    EXPECT_NE(std::find(script_->log.begin(), script_->log.end(), "s_parm 30/1"),
              script_->log.end());
}

TEST_F(SessionDevice, ADeviceGoneMidSessionEndsItWithTheSummaryAndCompleteRecordings) {
    script_->write_steps = {{SIZE_MAX, 0}, {SIZE_MAX, 0}, {0, ENODEV}};
    const StudioConfig config = device_config(10);
    const Run run = this->run(config);
    EXPECT_EQ(run.status, EXIT_STREAM);
    EXPECT_NE(run.err.find("\n\n❌ Stream output stopped: /dev/video10: the video device is gone (" +
                           errno_text(ENODEV) + ")\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("✅ Studio session closed. Total frames processed: 3\n"),
              std::string::npos)
        << run.out;
    // The frame being sent was recorded before; every recorded file is whole.
    for (int k = 1; k <= 3; ++k) {
        const fs::path frame = config.output_dir / fmt::format("frame_{:06}.ppm", k);
        ASSERT_TRUE(fs::exists(frame)) << frame;
        EXPECT_EQ(fs::file_size(frame), std::string("P6\n1280 720\n255\n").size() + 1280 * 720 * 3);
    }
    EXPECT_FALSE(fs::exists(config.output_dir / "frame_000004.ppm"));
}

TEST_F(SessionDevice, ABusyDeviceEndsTheProgramBeforeTheSession) {
    script_->open_error = EBUSY;
    const Run run = this->run(device_config(3));
    EXPECT_EQ(run.status, EXIT_FATAL);
    EXPECT_EQ(run.err, "Error: Video device /dev/video10 is busy: another program holds it\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(script_->writes.empty());
}

// Without auto-framing the footage's own frames are the canvases: the device gets their size,
// and the footage's frame rate.
TEST_F(SessionDevice, FootageWithoutFramingKeepsItsSizeAndRate) {
    const auto footage = started_footage(write_clip(dir_.path(), 2, "25:1"));
    StudioConfig config = device_config(2);
    config.auto_framing = false;
    SessionStreams streams;
    streams.footage = footage.get();
    streams.device_layer = &layer_;
    auto outputs = StreamOutputs::open(config, streams);
    ASSERT_TRUE(outputs) << outputs.error().message();
    ASSERT_NE(outputs->video_device(), nullptr);
    EXPECT_EQ(outputs->video_device()->format(), requested_format(FOURCC_YUYV, 16, 16));
    EXPECT_EQ(script_->log.back(), "s_parm 25/1");
}

}  // namespace
}  // namespace cinlume
