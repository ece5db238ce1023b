#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_interrupt.hpp"
#include "capture/physical_camera.hpp"
#include "capture/rgb_decode.hpp"
#include "image/canvas.hpp"
#include "jpeg_test_frames.hpp"

namespace cinlume {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// What the fake devices do, and the record of every layer call in order.
struct FakeScript {
    Log log;
    int opened = 0;  // devices opened so far; the next gets id opened + 1
    std::optional<std::string> open_error;
    std::optional<std::string> stream_error;
    std::optional<std::string> read_error;
    std::optional<std::string> stop_error;
    // The frames every device delivers.
    PixelFormat format = PixelFormat::Yuyv;
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    std::vector<std::uint8_t> pixels;
    // How long a read waits for the device, on the fake clock.
    std::chrono::microseconds frame_wait = 40ms;
    // Frames delivered before the steady ones above, in order (format, bytes; the size above).
    std::deque<std::pair<PixelFormat, std::vector<std::uint8_t>>> queued;
    // The device delivers nothing: every read waits its whole slice and returns empty.
    bool silent = false;
    int empty_reads = 0;
    // Raise the capture interrupt at this empty read (counting from 1); 0: never.
    int interrupt_at_empty_read = 0;

    // A YUYV (or MJPEG-tagged) frame of the current size: every pair Y=120, U=100, Y=50, V=150.
    void make_frames() {
        pixels.assign(std::size_t{width} * height * 2, 0);
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
            pixels[i] = 120;
            pixels[i + 1] = 100;
            pixels[i + 2] = 50;
            pixels[i + 3] = 150;
        }
    }
};

// A clock that moves only when told to.
struct FakeClock {
    using time_point = Instant;
    static time_point now() { return current; }
    static inline time_point current{};
};

// The camera's only fake: there is no camera device on the build machines.
class FakeLayer {
  public:
    class Device {
      public:
        Device(std::shared_ptr<FakeScript> script, int id) : script_(std::move(script)), id_(id) {}
        Device(Device&& other) noexcept
            : script_(std::move(other.script_)), id_(std::exchange(other.id_, 0)) {}
        Device& operator=(Device&& other) noexcept {
            release();
            script_ = std::move(other.script_);
            id_ = std::exchange(other.id_, 0);
            return *this;
        }
        ~Device() { release(); }
        int id() const { return id_; }

      private:
        void release() {
            if (id_ != 0)
                script_->log.push_back("release " + std::to_string(id_));
            id_ = 0;
        }
        std::shared_ptr<FakeScript> script_;
        int id_ = 0;
    };

    class Buffer {
      public:
        Buffer(std::shared_ptr<FakeScript> script, int id, RawFrame frame,
               std::shared_ptr<const std::vector<std::uint8_t>> bytes = nullptr)
            : script_(std::move(script)), id_(id), frame_(frame), bytes_(std::move(bytes)) {}
        Buffer(Buffer&& other) noexcept
            : script_(std::move(other.script_)),
              id_(std::exchange(other.id_, 0)),
              frame_(other.frame_),
              bytes_(std::move(other.bytes_)) {}
        Buffer& operator=(Buffer&& other) noexcept {
            hand_back();
            script_ = std::move(other.script_);
            id_ = std::exchange(other.id_, 0);
            frame_ = other.frame_;
            bytes_ = std::move(other.bytes_);
            return *this;
        }
        ~Buffer() { hand_back(); }
        RawFrame frame() const { return frame_; }

      private:
        void hand_back() {
            if (id_ != 0)
                script_->log.push_back("hand back " + std::to_string(id_));
            id_ = 0;
        }
        std::shared_ptr<FakeScript> script_;
        int id_ = 0;
        RawFrame frame_;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes_;  // a queued frame's own bytes
    };

    explicit FakeLayer(std::shared_ptr<FakeScript> script) : script_(std::move(script)) {}

    Result<std::vector<DeviceInfo>> query_devices() { return std::vector<DeviceInfo>{}; }

    Result<Device> open_device(std::uint32_t, FormatRequest) {
        const int id = ++script_->opened;
        script_->log.push_back("open " + std::to_string(id));
        if (script_->open_error)
            return fail(*script_->open_error);
        return Device(script_, id);
    }
    Result<void> open_stream(Device& device) {
        script_->log.push_back("stream " + std::to_string(device.id()));
        if (script_->stream_error)
            return fail(*script_->stream_error);
        return {};
    }
    Result<std::optional<Buffer>> read_frame(Device& device, std::chrono::milliseconds wait) {
        if (script_->silent) {  // not logged: a silent device is asked many times
            FakeClock::current += wait;
            if (++script_->empty_reads == script_->interrupt_at_empty_read)
                raise_capture_interrupt();
            return std::nullopt;
        }
        script_->log.push_back("read " + std::to_string(device.id()));
        FakeClock::current += script_->frame_wait;
        if (script_->read_error)
            return fail(*script_->read_error);
        if (!script_->queued.empty()) {
            auto [format, bytes] = std::move(script_->queued.front());
            script_->queued.pop_front();
            auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
            const RawFrame frame{format, script_->width, script_->height, 0, false, *owned};
            return Buffer(script_, device.id(), frame, owned);
        }
        const RawFrame frame{script_->format, script_->width,
                             script_->height, std::size_t{script_->width} * 2,
                             false,           script_->pixels};
        return Buffer(script_, device.id(), frame);
    }
    Result<void> stop_stream(Device& device) {
        script_->log.push_back("stop " + std::to_string(device.id()));
        if (script_->stop_error)
            return fail(*script_->stop_error);
        return {};
    }

  private:
    std::shared_ptr<FakeScript> script_;
};

static_assert(CaptureLayer<FakeLayer>);

using TestCamera = BasicPhysicalCamera<FakeLayer, FakeClock>;

class PhysicalCameraTest : public ::testing::Test {
  protected:
    PhysicalCameraTest() {
        script->make_frames();
        FakeClock::current = Instant{} + 1000s;
    }
    // The log since the last call.
    Log take_log() { return std::exchange(script->log, {}); }

    ~PhysicalCameraTest() override { clear_capture_interrupt(); }

    std::shared_ptr<FakeScript> script = std::make_shared<FakeScript>();
    TestCamera camera{3, 1280, 720, FakeLayer(script)};
};

TEST_F(PhysicalCameraTest, StartCaptureStopInOrder) {
    EXPECT_EQ(camera.resolution(), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    EXPECT_FALSE(camera.is_running());
    auto early = camera.capture_frame();
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message(), "Camera is not started");

    ASSERT_TRUE(camera.start());
    EXPECT_TRUE(camera.is_running());
    EXPECT_EQ(take_log(), (Log{"open 1", "stream 1", "read 1"}));  // the first frame, held

    auto frame = camera.capture_frame();
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_EQ(frame->width, 1280u);
    EXPECT_EQ(frame->height, 720u);
    EXPECT_EQ(frame->timestamp_ms, 40u);
    EXPECT_EQ(frame->get_pixel(0, 0), yuv_to_rgb(120, 100, 150));
    EXPECT_EQ(frame->get_pixel(1279, 719), yuv_to_rgb(50, 100, 150));
    EXPECT_EQ(take_log(), (Log{"hand back 1"}));
    ASSERT_TRUE(camera.capture_frame());
    EXPECT_EQ(take_log(), (Log{"read 1", "hand back 1"}));

    ASSERT_TRUE(camera.stop());
    EXPECT_FALSE(camera.is_running());
    EXPECT_EQ(take_log(), (Log{"stop 1", "release 1"}));
    auto late = camera.capture_frame();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "Camera is not started");

    ASSERT_TRUE(camera.stop());  // a second stop succeeds and touches nothing
    EXPECT_FALSE(camera.is_running());
    EXPECT_EQ(take_log(), Log{});
}

TEST_F(PhysicalCameraTest, SecondStartReleasesOldDeviceOnlyAfterNewStreamOpens) {
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(camera.capture_frame());
    ASSERT_TRUE(camera.capture_frame());
    FakeClock::current += 500ms;
    ASSERT_TRUE(camera.start());
    EXPECT_TRUE(camera.is_running());
    auto frame = camera.capture_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->timestamp_ms, 40u);  // counted from the second start
    EXPECT_EQ(take_log(),
              (Log{"open 1", "stream 1", "read 1", "hand back 1", "read 1", "hand back 1", "open 2",
                   "stream 2", "read 2", "release 1", "hand back 2"}));

    ASSERT_TRUE(camera.start());
    EXPECT_EQ(take_log(), (Log{"open 3", "stream 3", "read 3", "release 2"}));
    // A start while the first frame is still held gives that frame back before its device.
    ASSERT_TRUE(camera.start());
    EXPECT_EQ(take_log(), (Log{"open 4", "stream 4", "read 4", "hand back 3", "release 3"}));
}

TEST_F(PhysicalCameraTest, FailedStartChangesNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> open_error;
        std::optional<std::string> stream_error;
        std::optional<std::string> read_error;
        std::string message;
        Log log;  // layer calls of the failed start
    };
    const Case cases[] = {
        {"open",
         "no such device",
         std::nullopt,
         std::nullopt,
         "Failed to initialize camera 3: no such device",
         {"open 2"}},
        {"stream",
         std::nullopt,
         "device busy",
         std::nullopt,
         "Failed to open camera stream: device busy",
         {"open 2", "stream 2", "release 2"}},
        // Busy, blocked or unplugged cameras often fail only when the first frame is due.
        {"first frame",
         std::nullopt,
         std::nullopt,
         "IMFSourceReader::ReadSample: The hardware MFT failed to start streaming",
         "Failed to open camera stream: IMFSourceReader::ReadSample: The hardware MFT failed to "
         "start streaming",
         {"open 2", "stream 2", "read 2", "release 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Never started: still not started.
        script->open_error = c.open_error;
        script->stream_error = c.stream_error;
        script->read_error = c.read_error;
        script->opened = 1;
        auto first = camera.start();
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().message(), c.message);
        ASSERT_NE(first.error().cause(), nullptr);  // the layer's error stays attached
        EXPECT_FALSE(camera.is_running());
        EXPECT_EQ(camera.capture_frame().error().message(), "Camera is not started");
        EXPECT_EQ(take_log(), c.log);

        // Streaming: the first device keeps streaming, its time stamps keep counting.
        script->open_error.reset();
        script->stream_error.reset();
        script->read_error.reset();
        script->opened = 0;
        ASSERT_TRUE(camera.start());
        ASSERT_TRUE(camera.capture_frame());
        script->open_error = c.open_error;
        script->stream_error = c.stream_error;
        script->read_error = c.read_error;
        auto second = camera.start();
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message(), c.message);
        EXPECT_TRUE(camera.is_running());
        script->read_error.reset();
        auto frame = camera.capture_frame();
        ASSERT_TRUE(frame);
        // The failed start's own read took 40 ms too.
        EXPECT_EQ(frame->timestamp_ms, c.read_error ? 120u : 80u);
        Log expected{"open 1", "stream 1", "read 1", "hand back 1"};
        expected.insert(expected.end(), c.log.begin(), c.log.end());
        expected.insert(expected.end(), {"read 1", "hand back 1"});
        EXPECT_EQ(take_log(), expected);
        ASSERT_TRUE(camera.stop());
        take_log();
    }
}

// An MJPEG camera's frames decode; a damaged one is dropped and counted, and the next good one
// is the captured frame.
TEST_F(PhysicalCameraTest, MjpegFramesDecodeAndDamagedOnesAreDropped) {
    using test::JpegSampling;
    const std::vector<std::uint8_t> picture = test::test_picture(1280, 720, false);
    const std::vector<std::uint8_t> good =
        test::encode_test_jpeg(1280, 720, picture, 80, JpegSampling::S420);
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() * 2 / 3);
    const std::vector<std::uint8_t> grey = test::encode_test_jpeg(
        1280, 720, test::test_picture(1280, 720, true), 60, JpegSampling::Grey);
    for (const auto* bytes : {&good, &truncated, &truncated, &grey})
        script->queued.emplace_back(PixelFormat::Mjpeg, *bytes);

    ASSERT_TRUE(camera.start());
    auto first = camera.capture_frame();
    ASSERT_TRUE(first) << first.error().message();
    const Rgb red = first->get_pixel(480, 270);  // inside the red block
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 50);
    EXPECT_EQ(camera.dropped_frames(), 0u);

    auto second = camera.capture_frame();  // two truncated frames, then the grey one
    ASSERT_TRUE(second) << second.error().message();
    const Rgb grey_pixel = second->get_pixel(100, 100);
    EXPECT_EQ(grey_pixel[0], grey_pixel[1]);
    EXPECT_EQ(grey_pixel[1], grey_pixel[2]);
    EXPECT_EQ(second->timestamp_ms, 160u);  // four reads of 40 ms
    EXPECT_EQ(camera.dropped_frames(), 2u);
    EXPECT_EQ(take_log(), (Log{"open 1", "stream 1", "read 1", "hand back 1", "read 1",
                               "hand back 1", "read 1", "hand back 1", "read 1", "hand back 1"}));

    // A new start counts afresh.
    ASSERT_TRUE(camera.start());
    EXPECT_EQ(camera.dropped_frames(), 0u);
}

// Only a run of damaged frames ends capture, through the decode error.
TEST_F(PhysicalCameraTest, RunOfDamagedMjpegFramesFailsCapture) {
    const std::vector<std::uint8_t> damaged(5000, 0x11);
    for (int i = 0; i < 29; ++i)
        script->queued.emplace_back(PixelFormat::Mjpeg, damaged);
    // Then the steady YUYV frames: 29 in a row are still dropped.
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(camera.capture_frame());
    EXPECT_EQ(camera.dropped_frames(), 29u);  // the first of them is the held start frame

    for (std::uint32_t i = 0; i < camera.max_damaged_in_row; ++i)
        script->queued.emplace_back(PixelFormat::Mjpeg, damaged);
    take_log();
    auto frame = camera.capture_frame();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message(),
              "Failed to decode frame as RGB: corrupt JPEG frame: Not a JPEG file: starts with "
              "0x11 0x11");
    EXPECT_EQ(camera.dropped_frames(), 29u + camera.max_damaged_in_row - 1);
    EXPECT_EQ(take_log().size(), 2u * camera.max_damaged_in_row);  // read and hand back each
}

TEST_F(PhysicalCameraTest, DeviceOfAnotherSizeGivesSizeErrorOnEveryCapture) {
    script->width = 640;
    script->height = 480;
    script->make_frames();
    ASSERT_TRUE(camera.start());
    for (int i = 0; i < 2; ++i) {
        auto frame = camera.capture_frame();
        ASSERT_FALSE(frame);
        EXPECT_EQ(frame.error().message(),
                  "Invalid RGB buffer size: expected 2764800 bytes, got 921600");
    }
    EXPECT_EQ(take_log(),
              (Log{"open 1", "stream 1", "read 1", "hand back 1", "read 1", "hand back 1"}));
}

TEST_F(PhysicalCameraTest, TimestampsCountWholeMillisecondsFromLastStart) {
    script->frame_wait = 33ms;
    ASSERT_TRUE(camera.start());
    EXPECT_EQ(camera.capture_frame()->timestamp_ms, 33u);
    EXPECT_EQ(camera.capture_frame()->timestamp_ms, 66u);
    script->frame_wait = 1500us;
    EXPECT_EQ(camera.capture_frame()->timestamp_ms, 67u);  // 67.5 ms, truncated
    ASSERT_TRUE(camera.stop());
    FakeClock::current += 10s;
    ASSERT_TRUE(camera.start());
    EXPECT_EQ(camera.capture_frame()->timestamp_ms, 1u);
}

TEST_F(PhysicalCameraTest, UnpluggedDeviceEndsInCaptureErrorAndStopStillSucceeds) {
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(camera.capture_frame());
    script->read_error = "/dev/video0: VIDIOC_DQBUF: No such device";
    script->stop_error = "/dev/video0: VIDIOC_STREAMOFF: No such device";
    auto frame = camera.capture_frame();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message(),
              "Failed to capture camera frame: /dev/video0: VIDIOC_DQBUF: No such device");
    ASSERT_TRUE(camera.stop());  // the stream-stop error is ignored
    EXPECT_FALSE(camera.is_running());
    EXPECT_EQ(take_log(), (Log{"open 1", "stream 1", "read 1", "hand back 1", "read 1", "stop 1",
                               "release 1"}));
}

TEST_F(PhysicalCameraTest, DestroyingTheCameraReleasesItsDevice) {
    {
        TestCamera scoped(0, 1280, 720, FakeLayer(script));
        ASSERT_TRUE(scoped.start());
    }
    EXPECT_EQ(take_log(), (Log{"open 1", "stream 1", "read 1", "hand back 1", "release 1"}));
}

// A device that never delivers fails start after the frame deadline; a stop request ends a wait
// at once, at start and during capture.
TEST_F(PhysicalCameraTest, SilentDeviceFailsAfterDeadlineOrOnStopRequest) {
    script->silent = true;
    const Instant before = FakeClock::current;
    auto started = camera.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(),
              "Failed to open camera stream: the camera delivered no frame within 5000 ms");
    EXPECT_EQ(FakeClock::current - before, 5000ms);
    EXPECT_EQ(script->empty_reads, 100);  // slices of 50 ms
    EXPECT_FALSE(camera.is_running());
    EXPECT_EQ(take_log(), (Log{"open 1", "stream 1", "release 1"}));

    script->silent = false;
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(camera.capture_frame());
    script->silent = true;
    script->empty_reads = 0;
    script->interrupt_at_empty_read = 3;
    auto frame = camera.capture_frame();
    clear_capture_interrupt();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message(),
              "Failed to capture camera frame: interrupted by a stop request");
    EXPECT_EQ(script->empty_reads, 3);
    EXPECT_TRUE(camera.stop());
}

// This machine's own capture layer, on a machine without cameras (the build machines).
TEST(PlatformCamera, WithoutCamerasQueryIsEmptyAndStartFails) {
    auto devices = query_devices();
    ASSERT_TRUE(devices) << devices.error().message();
    if (!devices->empty())
        GTEST_SKIP() << "this machine has a camera";

    PhysicalCamera camera(7, CANVAS_WIDTH, CANVAS_HEIGHT);
    auto started = camera.start();
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().message().starts_with("Failed to initialize camera 7: "))
        << started.error().message();
    EXPECT_FALSE(camera.is_running());
    EXPECT_EQ(camera.capture_frame().error().message(), "Camera is not started");
    EXPECT_TRUE(camera.stop());
}

}  // namespace
}  // namespace cinlume
