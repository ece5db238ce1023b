// Runs the built program in a fresh working directory and checks its console output, exit status
// and files. POSIX only (child processes, signals).
#include <signal.h>

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "main/build_identity.hpp"
#include "main/command_line.hpp"
#include "main/session.hpp"
#include "run_cinlume.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

using test::ProcessResult;
using test::RunningProcess;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

const std::string LIVE = "\n🔴 Live Studio Pipeline Active! [Press Ctrl+C to stop]\n\n";
const std::string STATUS_START = "\r🎬 [Frame: ";

std::string preamble(const std::vector<std::string>& args) {
    std::vector<std::string> full{"cinlume"};
    full.insert(full.end(), args.begin(), args.end());
    const StudioConfig config = std::get<cinlume::Run>(parse_command_line(full)).config;
    return banner_text() + mode_line(config) + config_block(config);
}

// Every status line of the output, in order, checked against the line's shape.
void expect_status_lines(const std::string& out, std::uint64_t frames) {
    const std::regex line(
        "\r🎬 \\[Frame: (\\d{6,})\\] [ \\d]{2,}\\.\\d FPS \\| Latency: [ \\d]{2,}\\.\\d ms \\| "
        "Face: (TRACKED|SEARCHING) \\| Gaze: (CORRECTED|BYPASS) \\| Cameraman: \\[AUTO-PTZ\\] ");
    std::uint64_t expected = 1;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        EXPECT_EQ((*it)[1].str(), fmt::format("{:06}", expected));
        ++expected;
    }
    EXPECT_EQ(expected - 1, frames);
    EXPECT_EQ(count_of(out, STATUS_START), frames);
}

class StudioProcess : public testing::Test {
  protected:
    // Runs the program in the test's fresh directory; `on_output` sees its standard output as it
    // comes and may signal it.
    ProcessResult run_cinlume(const std::vector<std::string>& args,
                              std::function<void(const RunningProcess&)> on_output = {}) const {
        test::RunOptions options;
        options.cwd = root_;
        options.on_output = std::move(on_output);
        return test::run_cinlume(args, options);
    }

    test::TempDir dir_{"cinlume_process"};
    const fs::path root_ = dir_.path();
};

TEST_F(StudioProcess, HelpAnywherePrintsOnlyTheUsage) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--snapshot", "--help"}, {"--devices", "-o", "-h"}}) {
        const ProcessResult run = run_cinlume(args);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, banner_text() + usage_text());
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(StudioProcess, VersionPrintsTheConfiguredVersionAlone) {
    const ProcessResult run = run_cinlume({"--lut", "warm", "--version"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, fmt::format("cinlume {}\n", BUILD_VERSION));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(StudioProcess, RecordsThreeFramesAndStops) {
    const std::vector<std::string> args{"--record-frames", "3", "--snapshot", "never.png"};
    const ProcessResult run = run_cinlume(args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with(preamble(args) + LIVE));
    EXPECT_TRUE(
        run.out.ends_with("\n\n⏱️ Recorded specified frame count (3). Done.\n"
                          "\n✅ Studio session closed. Total frames processed: 3\n\n"))
        << run.out;
    expect_status_lines(run.out, 3);
    for (int i = 1; i <= 3; ++i) {
        const fs::path file = root_ / "video_records" / fmt::format("frame_{:06}.ppm", i);
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::file_size(file), 2'764'816u);
    }
    EXPECT_FALSE(fs::exists(root_ / "video_records" / "frame_000004.ppm"));
    EXPECT_FALSE(fs::exists(root_ / "never.png"));  // the session ended before frame 5
}

TEST_F(StudioProcess, RecordZeroStillProcessesOneFrame) {
    const ProcessResult run = run_cinlume({"--record-frames", "0", "-o", "clips/out"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(
        run.out.ends_with("\n\n⏱️ Recorded specified frame count (0). Done.\n"
                          "\n✅ Studio session closed. Total frames processed: 1\n\n"))
        << run.out;
    expect_status_lines(run.out, 1);
    EXPECT_TRUE(fs::exists(root_ / "clips" / "out" / "frame_000001.ppm"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "clips" / "out"), {}), 1);
}

TEST_F(StudioProcess, SnapshotOfTheFifthFrame) {
    const ProcessResult run = run_cinlume({"--snapshot", "shots/x.png", "--record-frames", "6"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(count_of(run.out, "\n📸 Saving styled snapshot to: shots/x.png\n"), 1u);
    // The snapshot message follows the fifth status line.
    EXPECT_LT(run.out.find(STATUS_START + "000005]"), run.out.find("📸"));
    EXPECT_GT(run.out.find(STATUS_START + "000006]"), run.out.find("📸"));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (root_ / "shots" / "x.png").c_str()));
    EXPECT_EQ(image.width, 1280u);
    EXPECT_EQ(image.height, 720u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    png_image_free(&image);

    // The snapshot equals the recorded fifth frame.
    image = png_image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (root_ / "shots" / "x.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    std::ifstream ppm(root_ / "video_records" / "frame_000005.ppm", std::ios::binary);
    std::string ppm_bytes(std::istreambuf_iterator<char>(ppm), {});
    ASSERT_EQ(ppm_bytes.size(), 16u + pixels.size());
    EXPECT_EQ(ppm_bytes.compare(16, std::string::npos, pixels.data(), pixels.size()), 0);
}

TEST_F(StudioProcess, SnapshotFailureIsReportedAndTheSessionGoesOn) {
    const ProcessResult run = run_cinlume({"--snapshot", "x.bmp", "--record-frames", "5"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(run.err.starts_with("❌ Failed to save snapshot: Failed to save snapshot PNG: "))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
    EXPECT_EQ(count_of(run.err, "\n"), 1u);
    EXPECT_TRUE(run.out.ends_with("Total frames processed: 5\n\n"));
    EXPECT_FALSE(fs::exists(root_ / "x.bmp"));
}

TEST_F(StudioProcess, OutputDirectoryBelowAFileIsFatal) {
    std::ofstream(root_ / "taken") << "x";
    const std::vector<std::string> args{"--out", "taken/records"};
    const ProcessResult run = run_cinlume(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, preamble(args));
    EXPECT_EQ(run.err, fmt::format("Error: {}\n",
                                   std::make_error_code(std::errc::not_a_directory).message()));
}

TEST_F(StudioProcess, MissingPhysicalCameraIsFatal) {
    const std::vector<std::string> args{"--camera", "7"};
    const ProcessResult run = run_cinlume(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, preamble(args));
    EXPECT_TRUE(run.out.find("📷 Mode: Physical Hardware Camera [Index: 7]\n") != std::string::npos);
    EXPECT_TRUE(run.err.starts_with("Error: Failed to initialize camera 7")) << run.err;
    EXPECT_EQ(count_of(run.err, "\n"), 1u);
    EXPECT_FALSE(fs::exists(root_ / "video_records"));
}

TEST_F(StudioProcess, InterruptStopsTheLoop) {
    bool sent = false;
    const ProcessResult run = run_cinlume({}, [&](const RunningProcess& child) {
        // The second status line proves the loop has waited at least once.
        if (!sent && child.out().find(STATUS_START + "000002]") != std::string::npos) {
            child.signal(SIGINT);
            sent = true;
        }
    });
    ASSERT_TRUE(sent);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    const std::string stop =
        "\n\n⏹️ Received Stop Signal (Ctrl+C). Finalizing Studio session...\n";
    ASSERT_NE(run.out.find(stop), std::string::npos) << run.out;
    const std::size_t frames = count_of(run.out, STATUS_START);
    EXPECT_GE(frames, 2u);
    EXPECT_TRUE(run.out.ends_with(
        fmt::format("{}\n✅ Studio session closed. Total frames processed: {}\n\n", stop, frames)))
        << run.out;
    EXPECT_TRUE(fs::is_directory(root_ / "video_records"));
    EXPECT_TRUE(fs::is_empty(root_ / "video_records"));
}

}  // namespace
}  // namespace cinlume
