/*
 * Checks the session's console text and its run control against fixed expectations. status_line,
 * banner_text, mode_line, config_block and device_listing_text are compared byte for byte, and
 * ensure_output_dir is tried on a temporary tree. FailingCamera drives run_session with a chosen
 * number of good frames followed by capture errors, or with a failing start or stop. run_with
 * captures stdout and stderr around one session, so each test compares the exit status and both
 * streams. Together the tests pin down run_session's order: the camera starts before the output
 * directory is made, a capture error ends the loop with a summary, and a stop error is fatal.
 */
#include "main/session.hpp"
#include "image/canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "capture/virtual_camera.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

TEST(SessionText, StatusLine) {
    // Frame numbers are zero-padded to six digits; fps and latency get one decimal, with latency
    // padded to width four, so 8.27 shows as " 8.3".
    FrameStats stats{.frame_number = 42,
                     .fps = 59.94f,
                     .latency_ms = 8.27f,
                     .face_tracked = true,
                     .gaze_corrected = true};
    EXPECT_EQ(status_line(stats, true),
              "\r🎬 [Frame: 000042] 59.9 FPS | Latency:  8.3 ms | Face: TRACKED | Gaze: CORRECTED | "
              "Cameraman: [AUTO-PTZ] ");

    // A seven-digit frame number is printed whole, not cut to six; 123.45f is stored just below
    // 123.45, so it rounds to 123.4, and 0.04 rounds to 0.0.
    stats = {.frame_number = 1234567,
             .fps = 123.45f,  // a little below 123.45 as a float
             .latency_ms = 0.04f,
             .face_tracked = false,
             .gaze_corrected = false};
    EXPECT_EQ(
        status_line(stats, false),
        "\r🎬 [Frame: 1234567] 123.4 FPS | Latency:  0.0 ms | Face: SEARCHING | Gaze: BYPASS | "
        "Cameraman: [STATIC] ");

    // Face and gaze flags left out of the initializer are false, giving SEARCHING and BYPASS; 9.96
    // rounds to 10.0, which fills the width with no leading space.
    stats = {.frame_number = 1, .fps = 30.0f, .latency_ms = 9.96f};
    EXPECT_EQ(status_line(stats, true),
              "\r🎬 [Frame: 000001] 30.0 FPS | Latency: 10.0 ms | Face: SEARCHING | Gaze: BYPASS | "
              "Cameraman: [AUTO-PTZ] ");

    // Damaged camera frames dropped so far, only once there are any.
    stats.dropped_frames = 7;
    // The dropped count comes after the cameraman field and before the trailing space.
    EXPECT_EQ(status_line(stats, true),
              "\r🎬 [Frame: 000001] 30.0 FPS | Latency: 10.0 ms | Face: SEARCHING | Gaze: BYPASS | "
              "Cameraman: [AUTO-PTZ] | Dropped: 7 ");
}

TEST(SessionText, BannerAndModeLines) {
    // The banner sits between two rules of 65 '=' characters and ends with one blank line.
    const std::string rule(65, '=');
    EXPECT_EQ(banner_text(),
              rule +
                  "\n"
                  "🎥 Cinlume: Virtual Cameraman & Gaze Correction Engine\n"
                  "   - 🎯 Auto-Framing & Smart Face Tracking (EMA Motion Damped PTZ)\n"
                  "   - 👁️ AI Eye Contact Correction (Teleprompter Iris Warping)\n"
                  "   - ✨ Edge-Preserving Skin Filter & Studio Relighting\n"
                  "   - 🎨 Real-Time 3D LUT Trilinear Color Grading\n" +
                  rule + "\n\n");
    // The eye and the gear carry the emoji variation selector U+FE0F.
    EXPECT_NE(banner_text().find("\xF0\x9F\x91\x81\xEF\xB8\x8F AI Eye"), std::string::npos);

    // A default configuration is in virtual camera mode.
    StudioConfig config;
    EXPECT_EQ(mode_line(config),
              "💡 Mode: Virtual Camera Simulator (Deterministic 1080p Studio Subject)\n");
    config.use_virtual_camera = false;
    // The largest 32-bit unsigned index is printed in full, not as a negative number.
    config.camera_index = 4294967295u;
    EXPECT_EQ(mode_line(config), "📷 Mode: Physical Hardware Camera [Index: 4294967295]\n");
}

TEST(SessionText, ConfigBlock) {
    StudioConfig config;
    // A default StudioConfig yields the whole block: a 1280x720 canvas, framing and gaze enabled
    // at strength 0.85, skin smoothing and the TealAndOrange preset; the first line starts with
    // the gear and U+FE0F written as bytes.
    EXPECT_EQ(config_block(config),
              "\xE2\x9A\x99\xEF\xB8\x8F Studio Configuration:\n"
              "   ├─ Canvas Output:     1280x720 (720p 60fps capable)\n"
              "   ├─ Auto-Framing PTZ:  ENABLED (EMA Motion Damped)\n"
              "   ├─ Gaze Correction:   ENABLED (Strength: 0.85)\n"
              "   ├─ Skin Smoothing:    ENABLED (Edge-Preserving Guided Filter)\n"
              "   └─ 3D LUT Preset:     TealAndOrange\n");

    config.auto_framing = false;
    config.gaze_correction = false;
    // Strength stays in the line while gaze is disabled, and 1.5 is printed as given with two
    // decimals, not clamped.
    config.gaze_strength = 1.5f;
    config.lut_preset = LutPreset::None;
    const std::string block = config_block(config);
    EXPECT_NE(block.find("   ├─ Auto-Framing PTZ:  DISABLED\n"), std::string::npos);
    EXPECT_NE(block.find("   ├─ Gaze Correction:   DISABLED (Strength: 1.50)\n"),
              std::string::npos);
    EXPECT_NE(block.find("   └─ 3D LUT Preset:     None\n"), std::string::npos);

    struct Case {
        float strength;
        const char* shown;
    };
    // Negative and just-below-rounding strengths keep two decimals, while infinities and NaN print
    // as lowercase inf, -inf and nan.
    const Case cases[] = {{-2.0f, "-2.00"},
                          {0.005f, "0.00"},  // the float lies a little below 0.005
                          {std::numeric_limits<float>::infinity(), "inf"},
                          {-std::numeric_limits<float>::infinity(), "-inf"},
                          {std::numeric_limits<float>::quiet_NaN(), "nan"}};
    for (const Case& c : cases) {
        config.gaze_strength = c.strength;
        EXPECT_NE(config_block(config).find(fmt::format("(Strength: {})\n", c.shown)),
                  std::string::npos)
            << c.shown;
    }
    // Each remaining preset is printed under its enum name.
    for (const auto& [preset, name] : {std::pair{LutPreset::WarmStudio, "WarmStudio"},
                                       std::pair{LutPreset::CleanMinimal, "CleanMinimal"},
                                       std::pair{LutPreset::FilmPunch, "FilmPunch"}}) {
        config.lut_preset = preset;
        EXPECT_NE(config_block(config).find(fmt::format("Preset:     {}\n", name)),
                  std::string::npos);
    }
}

TEST(SessionText, DeviceListing) {
    // An empty device list writes its warning to out and nothing to err.
    const ConsoleText none = device_listing_text(std::vector<DeviceInfo>{});
    EXPECT_EQ(none.out, "⚠️ No physical video camera devices detected.\n");
    EXPECT_EQ(none.err, "");

    const ConsoleText two = device_listing_text(std::vector<DeviceInfo>{
        {.index = 0, .name = "Front Camera", .description = "", .extra = ""},
        {.index = 1, .name = "USB Capture", .description = "", .extra = ""}});
    // Each device line shows only its bracketed index and name; empty description and extra fields
    // add nothing.
    EXPECT_EQ(two.out, "   [0] Front Camera\n   [1] USB Capture\n");
    EXPECT_EQ(two.err, "");

    // A failed enumeration writes only to err, with the failure text after a fixed prefix.
    const ConsoleText failed = device_listing_text(fail("Device enumeration failed"));
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "❌ Failed to query camera devices: Device enumeration failed\n");
}

class SessionDirs : public testing::Test {
  protected:
    // Each test gets its own temporary directory; root_ reads dir_ safely because members are
    // initialized in declaration order.
    test::TempDir dir_{"cinlume_session"};
    const fs::path root_ = dir_.path();
};

TEST_F(SessionDirs, OutputDirectoryCreation) {
    const fs::path nested = root_ / "a" / "b" / "records";
    ASSERT_TRUE(ensure_output_dir(nested));
    EXPECT_TRUE(fs::is_directory(nested));
    // A second call on an existing directory still succeeds.
    ASSERT_TRUE(ensure_output_dir(nested));  // already there

    const fs::path file = root_ / "file.txt";
    std::ofstream(file) << "x";
    EXPECT_TRUE(ensure_output_dir(file));  // an existing file counts as existing
    EXPECT_TRUE(fs::is_regular_file(file));

    // A path below a regular file cannot be created, and the returned error's message must match
    // exactly what create_directories reports for the same path.
    const auto below_file = ensure_output_dir(file / "records");
    ASSERT_FALSE(below_file);
    std::error_code ec;
    fs::create_directories(file / "records", ec);
    ASSERT_TRUE(ec);
    EXPECT_EQ(below_file.error().message(), ec.message());  // the system's text alone
}

// A camera scripted to fail: the only way to reach the session's capture and stop error paths.
class FailingCamera final : public CameraSource {
  public:
    // good_frames_ is how many frames capture returns before failing; start_fails_ and stop_fails_
    // choose whether start and stop fail.
    FailingCamera(int good_frames, bool start_fails, bool stop_fails)
        : good_frames_(good_frames), start_fails_(start_fails), stop_fails_(stop_fails) {}
    Result<void> start() override {
        if (start_fails_)
            return fail("Failed to initialize camera 3: device is gone");
        return {};
    }
    Result<Frame> capture_frame() override {
        // The post-decrement compares the old value: with 0 the first call fails, with 5 five
        // frames come back before the failure.
        if (good_frames_-- <= 0)
            return fail("Camera unplugged");
        return render_studio_subject(CANVAS_WIDTH, CANVAS_HEIGHT, 0.0f);
    }
    Result<void> stop() override {
        if (stop_fails_)
            return fail("Camera refused to stop");
        return {};
    }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {CANVAS_WIDTH, CANVAS_HEIGHT};
    }
    bool is_running() const override { return true; }

  private:
    int good_frames_;
    bool start_fails_;
    bool stop_fails_;
};

struct SessionRun {
    int status;
    std::string out;
    std::string err;
};

SessionRun run_with(const StudioConfig& config, std::unique_ptr<CameraSource> camera) {
    // Both streams are captured before the session starts, so everything it prints can be compared
    // whole.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_session(config, std::move(camera));
    SessionRun run{status, testing::internal::GetCapturedStdout(),
                   testing::internal::GetCapturedStderr()};
    return run;
}

// The session prints this line once its loop is live; the sessions that get past start begin their
// stdout with it.
const std::string LIVE = "\n🔴 Live Studio Pipeline Active! [Press Ctrl+C to stop]\n\n";

TEST_F(SessionDirs, CaptureErrorOnFirstFrameEndsWithSummary) {
    StudioConfig config;
    config.output_dir = root_ / "records";
    // With zero good frames the first capture fails: the error goes to stderr, yet the session
    // closes with its summary and status 0.
    const SessionRun run = run_with(config, std::make_unique<FailingCamera>(0, false, false));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, LIVE + "\n✅ Studio session closed. Total frames processed: 0\n\n");
    EXPECT_EQ(run.err, "\n⚠️ Frame processing error: Camera unplugged\n");
    EXPECT_TRUE(fs::is_directory(config.output_dir));  // created although nothing is recorded
}

TEST_F(SessionDirs, StopErrorIsFatalWithoutSummary) {
    StudioConfig config;
    config.output_dir = root_;
    // With one frame to record and five good frames, the recording ends after the first frame and
    // prints "(1). Done."; the failing stop then gives status 1 and no summary.
    config.record_frames = 1;
    const SessionRun run = run_with(config, std::make_unique<FailingCamera>(5, false, true));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("(1). Done.\n"), std::string::npos);
    EXPECT_EQ(run.out.find("Studio session closed"), std::string::npos);
    EXPECT_EQ(run.err, "Error: Camera refused to stop\n");
}

TEST_F(SessionDirs, StartErrorIsFatalBeforeTheOutputDirectory) {
    StudioConfig config;
    config.output_dir = root_ / "never";
    // The start failure leaves stdout empty, without even the live line, and the output directory
    // is never created.
    const SessionRun run = run_with(config, std::make_unique<FailingCamera>(5, true, false));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: Failed to initialize camera 3: device is gone\n");
    EXPECT_FALSE(fs::exists(config.output_dir));
}

}  // namespace
}  // namespace cinlume
