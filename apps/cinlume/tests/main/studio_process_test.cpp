// Runs the built program in a fresh working directory and checks its console output, exit status
// and files. POSIX only (fork/exec, pipes, signals).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include <fmt/format.h>

#include "main/command_line.hpp"
#include "main/session.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

struct ProcessResult {
    int exit_status = -1;  // -1 when not exited normally
    std::string out;
    std::string err;
};

// Runs CINLUME_EXE with `args` in `cwd`, collecting both output streams. `on_output` sees the
// standard output so far after every read and may act on the child (e.g. send a signal).
// A child still running after the deadline is killed and the test fails.
ProcessResult run_cinlume(const std::vector<std::string>& args, const fs::path& cwd,
                          const std::function<void(pid_t, const std::string&)>& on_output = {}) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    std::vector<std::string> argv_text{CINLUME_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = cwd.string();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_streams = 2;
    bool killed = false;
    while (open_streams > 0) {
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
            ADD_FAILURE() << "cinlume did not finish in time";
        }
        if (::poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                if (i == 0 && on_output)
                    on_output(pid, result.out);
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    return result;
}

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
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                fmt::format("cinlume_process_{}_{}",
                            testing::UnitTest::GetInstance()->current_test_info()->name(),
                            std::random_device{}());
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(StudioProcess, HelpAnywherePrintsOnlyTheUsage) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--snapshot", "--help"}, {"--devices", "-o", "-h"}}) {
        const ProcessResult run = run_cinlume(args, root_);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, banner_text() + usage_text());
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(StudioProcess, RecordsThreeFramesAndStops) {
    const std::vector<std::string> args{"--record-frames", "3", "--snapshot", "never.png"};
    const ProcessResult run = run_cinlume(args, root_);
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
    const ProcessResult run = run_cinlume({"--record-frames", "0", "-o", "clips/out"}, root_);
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
    const ProcessResult run =
        run_cinlume({"--snapshot", "shots/x.png", "--record-frames", "6"}, root_);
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
    const ProcessResult run = run_cinlume({"--snapshot", "x.bmp", "--record-frames", "5"}, root_);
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
    const ProcessResult run = run_cinlume(args, root_);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, preamble(args));
    EXPECT_EQ(run.err, fmt::format("Error: {}\n",
                                   std::make_error_code(std::errc::not_a_directory).message()));
}

TEST_F(StudioProcess, MissingPhysicalCameraIsFatal) {
    const std::vector<std::string> args{"--camera", "7"};
    const ProcessResult run = run_cinlume(args, root_);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, preamble(args));
    EXPECT_TRUE(run.out.find("📷 Mode: Physical Hardware Camera [Index: 7]\n") != std::string::npos);
    EXPECT_TRUE(run.err.starts_with("Error: Failed to initialize camera 7")) << run.err;
    EXPECT_EQ(count_of(run.err, "\n"), 1u);
    EXPECT_FALSE(fs::exists(root_ / "video_records"));
}

TEST_F(StudioProcess, InterruptStopsTheLoop) {
    bool sent = false;
    const ProcessResult run = run_cinlume({}, root_, [&](pid_t pid, const std::string& out) {
        // The second status line proves the loop has waited at least once.
        if (!sent && out.find(STATUS_START + "000002]") != std::string::npos) {
            ::kill(pid, SIGINT);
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
