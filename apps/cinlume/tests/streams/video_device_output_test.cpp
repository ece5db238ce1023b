// The video output device writer through a scripted device: negotiation, conversion, and every
// way a device can fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cinlume/os_error.hpp"
#include "fake_video_device.hpp"
#include "scenes.hpp"
#include "streams/video_device_output.hpp"
#include "yuv/yuv_picture.hpp"

namespace cinlume {
namespace {

using Log = std::vector<std::string>;
using test::FakeDeviceScript;
using test::FakeVideoDeviceLayer;

constexpr const char* PATH = "/dev/video10";

// Each test gets a fresh script and a fake layer that shares it. The layer acts as the device from
// the script, and the test reads back the calls made and the bytes written through the same
// script.
class VideoDeviceOutputTest : public ::testing::Test {
  protected:
    // Defaults to a 64x36 canvas at 30/1 frames per second; as YUYV that is 64 * 2 * 36 = 4608
    // bytes.
    Result<std::unique_ptr<VideoDeviceOutput>> open(std::uint32_t width = 64,
                                                    std::uint32_t height = 36) {
        return VideoDeviceOutput::open(layer, PATH, width, height, 30, 1);
    }

    // Looping tests reset the script by assigning through this pointer rather than replacing it,
    // so the layer keeps seeing the same object.
    std::shared_ptr<FakeDeviceScript> script = std::make_shared<FakeDeviceScript>();
    FakeVideoDeviceLayer layer{script};
};

// The canvas as the device should get it, converted by the yuv module directly.
std::vector<std::uint8_t> expected_frame(const Frame& canvas, std::uint32_t pixel_format) {
    ByteBuffer scratch;
    // Each branch sizes its buffer for the format: RGB24 is the canvas bytes unchanged, YUYV two
    // bytes per pixel, and 4:2:0 the sum of the planes given by plane_sizes.
    if (pixel_format == FOURCC_RGB24)
        return {canvas.data.begin(), canvas.data.end()};
    if (pixel_format == FOURCC_YUYV) {
        // Width times height times two fits the frame only for even widths, which every canvas in
        // these tests has.
        std::vector<std::uint8_t> out(std::size_t{canvas.width} * canvas.height * 2);
        rgb_to_yuyv(canvas, out, scratch);
        return out;
    }
    std::vector<std::uint8_t> out(
        plane_sizes(canvas.width, canvas.height, ChromaLayout::C420).total_bytes());
    rgb_to_i420(canvas, out, scratch);
    return out;
}

// Image sizes are stride times height. YUYV is 1280 * 2 = 2560 bytes per row and 2560 * 720 =
// 1843200. 4:2:0 has the luma stride 1280 and 1280 * 720 * 1.5 = 1382400. RGB24 is 1280 * 3 = 3840
// and 3840 * 720 = 2764800.
TEST(VideoDeviceFormats, FourccTextAndFrameSizes) {
    EXPECT_EQ(fourcc_text(FOURCC_YUYV), "YUYV");
    EXPECT_EQ(fourcc_text(FOURCC_I420), "YU12");
    EXPECT_EQ(fourcc_text(FOURCC_RGB24), "RGB3");
    EXPECT_EQ(fourcc_text(0x00475052u), "RPG?");
    EXPECT_EQ(requested_format(FOURCC_YUYV, 1280, 720),
              (VideoDeviceFormat{1280, 720, FOURCC_YUYV, 2560, 1843200}));
    EXPECT_EQ(requested_format(FOURCC_I420, 1280, 720),
              (VideoDeviceFormat{1280, 720, FOURCC_I420, 1280, 1382400}));
    EXPECT_EQ(requested_format(FOURCC_RGB24, 1280, 720),
              (VideoDeviceFormat{1280, 720, FOURCC_RGB24, 3840, 2764800}));
    // An odd width: YUYV ends in a half-used pair, 4:2:0 chroma rounds up.
    EXPECT_EQ(requested_format(FOURCC_YUYV, 5, 3).image_bytes, 36u);
    // At 5x3, a YUYV row covers 6 pixels, 12 bytes, so 36 in all. 4:2:0 has 15 luma bytes plus two
    // chroma planes of 3 * 2 = 6.
    EXPECT_EQ(requested_format(FOURCC_I420, 5, 3).image_bytes, 15u + 2 * 6);
}

// Opening must go open, query capabilities, set format, set frame rate, in that order. With
// nothing refused, the first format, YUYV, is kept.
TEST_F(VideoDeviceOutputTest, NegotiatesYuyvFirstAndWritesEachCanvasAsOneFrame) {
    auto output = open(1280, 720);
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(script->log, (Log{"open /dev/video10", "querycap", "s_fmt YUYV 1280x720 2560 1843200",
                                "s_parm 30/1"}));
    EXPECT_EQ((*output)->format(), (VideoDeviceFormat{1280, 720, FOURCC_YUYV, 2560, 1843200}));
    EXPECT_EQ((*output)->capabilities().card, "Cinlume");

    const Frame first = test::random_frame(1280, 720, 1);
    const Frame second = test::random_frame(1280, 720, 2);
    ASSERT_TRUE((*output)->write_frame(first));
    ASSERT_TRUE((*output)->write_frame(second));
    ASSERT_EQ(script->writes.size(), 2u);  // one write() per frame: what v4l2loopback takes
    EXPECT_EQ(script->writes[0], expected_frame(first, FOURCC_YUYV));
    EXPECT_EQ(script->writes[1], expected_frame(second, FOURCC_YUYV));
    EXPECT_EQ((*output)->frames_written(), 2u);

    // Destroying the output closes the device, which is the last entry logged.
    output->reset();
    EXPECT_EQ(script->log.back(), "close");
}

// v4l2loopback rounds the image size up to whole pages and keeps what else was asked.
TEST_F(VideoDeviceOutputTest, ARoundedUpImageSizeIsTakenAndOnlyTheFrameIsWritten) {
    auto output = open(64, 36);  // 4608 bytes of YUYV, 8192 as the driver answers
    ASSERT_TRUE(output) << output.error().message();
    // The format keeps the size asked for, not the driver's rounded answer, so each write carries
    // exactly one frame.
    EXPECT_EQ((*output)->format().image_bytes, 4608u);
    const Frame canvas = test::random_frame(64, 36, 3);
    ASSERT_TRUE((*output)->write_frame(canvas));
    ASSERT_EQ(script->writes.size(), 1u);
    EXPECT_EQ(script->writes[0].size(), 4608u);
}

// Formats are asked in the order YUYV, YU12, RGB3. One counts as refused when setting it fails or
// when the device answers with another pixel format, size or row stride. The first taken unchanged
// is kept and frames are converted to it. At 64x36: 128 * 36 = 4608, 64 * 36 * 1.5 = 3456, 192 *
// 36 = 6912.
TEST_F(VideoDeviceOutputTest, FallsBackToAFormatTheDeviceTakes) {
    struct Case {
        const char* name;
        std::map<std::uint32_t, int> errors;
        std::map<std::uint32_t, VideoDeviceFormat> answers;
        std::uint32_t chosen;
        Log formats_asked;
    };
    const std::string yuyv = "s_fmt YUYV 64x36 128 4608";
    const std::string i420 = "s_fmt YU12 64x36 64 3456";
    const std::string rgb = "s_fmt RGB3 64x36 192 6912";
    const Case cases[] = {
        {"YUYV refused", {{FOURCC_YUYV, EINVAL}}, {}, FOURCC_I420, {yuyv, i420}},
        {"YUYV and 4:2:0 refused",
         {{FOURCC_YUYV, EINVAL}, {FOURCC_I420, EINVAL}},
         {},
         FOURCC_RGB24,
         {yuyv, i420, rgb}},
        // Drivers answer a format they cannot set with one they can.
        {"YUYV answered as UYVY",
         {},
         {{FOURCC_YUYV, {64, 36, fourcc('U', 'Y', 'V', 'Y'), 128, 4608}}},
         FOURCC_I420,
         {yuyv, i420}},
        {"YUYV answered at another size",
         {},
         {{FOURCC_YUYV, {640, 480, FOURCC_YUYV, 1280, 614400}}},
         FOURCC_I420,
         {yuyv, i420}},
        {"YUYV answered with padded rows",
         {},
         {{FOURCC_YUYV, {64, 36, FOURCC_YUYV, 192, 6912}}},
         FOURCC_I420,
         {yuyv, i420}},
        {"only RGB24 as asked",
         {},
         {{FOURCC_YUYV, {64, 36, FOURCC_RGB24, 192, 6912}},
          {FOURCC_I420, {64, 36, FOURCC_RGB24, 192, 6912}}},
         FOURCC_RGB24,
         {yuyv, i420, rgb}},
    };
    const Frame canvas = test::random_frame(64, 36, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *script = FakeDeviceScript{};
        script->format_errors = c.errors;
        script->format_answers = c.answers;
        auto output = open();
        ASSERT_TRUE(output) << output.error().message();
        EXPECT_EQ((*output)->format().pixel_format, c.chosen);
        Log asked;
        // Only the set-format entries are compared, so the check does not depend on the rest of
        // the log.
        for (const std::string& entry : script->log) {
            if (entry.starts_with("s_fmt"))
                asked.push_back(entry);
        }
        EXPECT_EQ(asked, c.formats_asked);
        ASSERT_TRUE((*output)->write_frame(canvas));
        ASSERT_EQ(script->writes.size(), 1u);
        // The bytes written must be the canvas converted to whichever format was chosen.
        EXPECT_EQ(script->writes[0], expected_frame(canvas, c.chosen));
    }
}

// Each failure has its own wording. At open, ENOENT adds the module hint, EBUSY names another
// program, and other errors carry their errno text. ENOTTY from the capability query means no
// video device. A device without output names its driver and card, with a hint for the loopback.
// At the format, EBUSY means another writer and ENODEV carries its errno text; refusing all three
// formats lists them in one message.
TEST_F(VideoDeviceOutputTest, OpeningErrorsNameTheDeviceAndWhatIsWrong) {
    struct Case {
        const char* name;
        void (*arrange)(FakeDeviceScript&);
        std::string message;
    };
    const Case cases[] = {
        {"missing", [](FakeDeviceScript& s) { s.open_error = ENOENT; },
         "Video device /dev/video10 does not exist (is the v4l2loopback module loaded?)"},
        {"busy at open", [](FakeDeviceScript& s) { s.open_error = EBUSY; },
         "Video device /dev/video10 is busy: another program holds it"},
        {"no permission", [](FakeDeviceScript& s) { s.open_error = EACCES; },
         "Failed to open video device /dev/video10: " + errno_text(EACCES)},
        {"not a video device", [](FakeDeviceScript& s) { s.capabilities_error = ENOTTY; },
         "/dev/video10 is not a video device"},
        {"capture only",
         [](FakeDeviceScript& s) {
             s.capabilities = {"uvcvideo", "HD Webcam", false};
         },
         "/dev/video10 is not a video output device (uvcvideo \"HD Webcam\")"},
        // exclusive_caps=1 hides the output while another writer is attached.
        {"loopback in use", [](FakeDeviceScript& s) { s.capabilities.video_output = false; },
         "/dev/video10 is not a video output device (v4l2 loopback \"Cinlume\": another "
         "program may already be writing to it)"},
        {"busy at format", [](FakeDeviceScript& s) { s.format_errors[FOURCC_YUYV] = EBUSY; },
         "Video device /dev/video10 is busy: another program is writing to it in another "
         "format"},
        {"every format refused",
         [](FakeDeviceScript& s) {
             // With every offered format refused there is nothing left to fall back to.
             for (const std::uint32_t format : OFFERED_FORMATS)
                 s.format_errors[format] = EINVAL;
         },
         "Video device /dev/video10 refused the format: 64x36 in YUYV, YU12 or RGB3"},
        {"every format answered with another",
         [](FakeDeviceScript& s) {
             // A different pixel format answered for every request counts as refusal just as
             // EINVAL does, giving the same message.
             for (const std::uint32_t format : OFFERED_FORMATS)
                 s.format_answers[format] = {64, 36, fourcc('M', 'J', 'P', 'G'), 0, 100000};
         },
         "Video device /dev/video10 refused the format: 64x36 in YUYV, YU12 or RGB3"},
        {"gone at format", [](FakeDeviceScript& s) { s.format_errors[FOURCC_YUYV] = ENODEV; },
         "Failed to set the format of video device /dev/video10: " + errno_text(ENODEV)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *script = FakeDeviceScript{};
        c.arrange(*script);
        auto output = open();
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().message(), c.message);
        // A device that was opened is closed again.
        if (script->open_error == 0) {
            // Only when the open itself succeeded is there something to close, so each later
            // failure must end with a close.
            EXPECT_EQ(script->log.back(), "close");
        }
    }
}

// A refused frame rate is still asked as given, here 30000/1001, and otherwise ignored; the output
// opens and writes normally.
TEST_F(VideoDeviceOutputTest, AFrameRateTheDeviceRefusesIsNoError) {
    script->rate_error = EINVAL;
    auto output = VideoDeviceOutput::open(layer, PATH, 64, 36, 30000, 1001);
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(script->log.back(), "s_parm 30000/1001");
    EXPECT_TRUE((*output)->write_frame(test::random_frame(64, 36, 5)));
}

// ENODEV and EIO read as the device gone, while any other errno is passed on as its text. After
// any failure the output stays failed and refuses frames without writing.
TEST_F(VideoDeviceOutputTest, WriteFailuresEndTheOutput) {
    struct Case {
        int error;
        std::string message;
    };
    const Case cases[] = {
        // Unplugged, or the module removed under the writer.
        {ENODEV, "/dev/video10: the video device is gone (" + errno_text(ENODEV) + ")"},
        {EIO, "/dev/video10: the video device is gone (" + errno_text(EIO) + ")"},
        {ENOSPC, "/dev/video10: " + errno_text(ENOSPC)},
    };
    const Frame canvas = test::random_frame(64, 36, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        *script = FakeDeviceScript{};
        auto output = open();
        ASSERT_TRUE(output);
        ASSERT_TRUE((*output)->write_frame(canvas));
        // One scripted step makes the next write call fail with this errno, after the first frame
        // already went through.
        script->write_steps.push_back({0, c.error});
        const Result<void> failed = (*output)->write_frame(canvas);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message(), c.message);
        // The failed frame is not counted.
        EXPECT_EQ((*output)->frames_written(), 1u);
        // Nothing more is written after a failure.
        const Result<void> after = (*output)->write_frame(canvas);
        ASSERT_FALSE(after);
        EXPECT_EQ(after.error().message(), "/dev/video10: the video device already failed");
        EXPECT_EQ(script->writes.size(), 1u);
    }
}

// Write calls repeat until the whole frame is taken: EINTR is retried and a short write continues
// where it stopped. Here the calls take 1000 bytes, then 3000, then the remaining 4608 - 4000 =
// 608, so three writes hold data.
TEST_F(VideoDeviceOutputTest, InterruptedAndShortWritesCompleteTheFrame) {
    auto output = open();
    ASSERT_TRUE(output);
    script->write_steps = {{0, EINTR}, {1000, 0}, {0, EINTR}, {3000, 0}};
    const Frame canvas = test::random_frame(64, 36, 7);
    ASSERT_TRUE((*output)->write_frame(canvas));
    EXPECT_EQ(script->writes.size(), 3u);  // 1000, 3000 and the remaining 608 bytes
    EXPECT_EQ(script->written(), expected_frame(canvas, FOURCC_YUYV));

    // A write that takes zero bytes without an error ends the frame with an error instead of
    // looping.
    script->write_steps = {{0, 0}};
    const Result<void> stuck = (*output)->write_frame(canvas);
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error().message(), "/dev/video10: the video device took no bytes");
}

// The canvas must match the negotiated size; a mismatch is refused before any byte reaches the
// device.
TEST_F(VideoDeviceOutputTest, ACanvasOfAnotherSizeIsAnError) {
    auto output = open();
    ASSERT_TRUE(output);
    const Result<void> wrong = (*output)->write_frame(test::random_frame(32, 18, 8));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(),
              "/dev/video10: frame size 32x18 differs from the device's 64x36");
    EXPECT_TRUE(script->writes.empty());
}

}  // namespace
}  // namespace cinlume
