// Runs the built program in a fresh working directory and checks its console output, exit status
// and files. POSIX only (child processes, signals).
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "main/build_identity.hpp"
#include "main/command_line.hpp"
#include "main/session.hpp"
#include "main/writers.hpp"
#include "run_cinlume.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

using test::ProcessResult;
using test::RunningProcess;

// Counts occurrences of part in text by starting each new search one byte past the last hit, so
// overlapping occurrences are each counted: for "aaa" and "aa" the result is 2.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The line printed once the capture loop starts; tests expect it directly after the preamble.
const std::string LIVE = "\n🔴 Live Studio Pipeline Active! [Press Ctrl+C to stop]\n\n";
// Each status redraw begins with a carriage return and this text, so counting it counts the frames
// shown on the console.
const std::string STATUS_START = "\r🎬 [Frame: ";

// Builds the exact console text expected before the loop starts. It parses the same arguments the
// child gets, with the program name first as argv has it, then joins the banner, mode line and
// configuration block. std::get throws unless parsing yields a Run, so only arguments that start a
// session may be passed here.
std::string preamble(const std::vector<std::string>& args) {
    std::vector<std::string> full{"cinlume"};
    full.insert(full.end(), args.begin(), args.end());
    const StudioConfig config = std::get<cinlume::Run>(parse_command_line(full)).config;
    return banner_text() + mode_line(config) + config_block(config);
}

// Every status line of the output, in order, checked against the line's shape.
void expect_status_lines(const std::string& out, std::uint64_t frames) {
    // Frame numbers are zero-padded to at least six digits; FPS and latency are right-aligned in
    // at least two places before one decimal, and the line ends with a space after AUTO-PTZ.
    const std::regex line(
        "\r🎬 \\[Frame: (\\d{6,})\\] [ \\d]{2,}\\.\\d FPS \\| Latency: [ \\d]{2,}\\.\\d ms \\| "
        "Face: (TRACKED|SEARCHING) \\| Gaze: (CORRECTED|BYPASS) \\| Cameraman: \\[AUTO-PTZ\\] ");
    // Frames must be numbered from 1 with no gap, so the n-th matching line has to show n.
    std::uint64_t expected = 1;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        EXPECT_EQ((*it)[1].str(), fmt::format("{:06}", expected));
        ++expected;
    }
    // expected ends one past the last frame matched, so this checks the count of well-formed
    // lines; the count_of check catches status lines that began but did not match the shape.
    EXPECT_EQ(expected - 1, frames);
    EXPECT_EQ(count_of(out, STATUS_START), frames);
}

// Sorted so that comparisons with expected lists do not depend on directory iteration order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own temporary directory as the child's working directory, so relative outputs
// such as video_records land there and emptiness checks see only that run.
class StudioProcess : public testing::Test {
  protected:
    // Runs the program through /bin/sh (see run_cinlume_in_shell) in the test's folder.
    ProcessResult run_in_shell(const std::string& shell,
                               const std::vector<std::string>& args) const {
        test::RunOptions options;
        options.cwd = root_;
        return test::run_cinlume_in_shell(shell, args, options);
    }

    // Runs the program in the test's fresh directory; `on_output` sees its standard output as it
    // comes and may signal it.
    ProcessResult run_cinlume(const std::vector<std::string>& args,
                              std::function<void(const RunningProcess&)> on_output = {}) const {
        test::RunOptions options;
        options.cwd = root_;
        options.on_output = std::move(on_output);
        return test::run_cinlume(args, options);
    }

    // dir_ is declared before root_, so it is constructed first and root_ can read its path.
    test::TempDir dir_{"cinlume_process"};
    const fs::path root_ = dir_.path();
};

// Help given after other options still wins: for each list only the banner and usage are printed,
// with status 0.
TEST_F(StudioProcess, HelpAnywherePrintsOnlyTheUsage) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--snapshot", "--help"}, {"--devices", "-o", "-h"}}) {
        const ProcessResult run = run_cinlume(args);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, banner_text() + usage_text());
        EXPECT_EQ(run.err, "");
    }
    // Neither run may create the default recording directory or any other file.
    EXPECT_TRUE(fs::is_empty(root_));
}

// Version also overrides the other options and prints exactly one line.
TEST_F(StudioProcess, VersionPrintsTheConfiguredVersionAlone) {
    const ProcessResult run = run_cinlume({"--lut", "warm", "--version"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, fmt::format("cinlume {}\n", BUILD_VERSION));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_empty(root_));
}

// The snapshot would be taken on frame 5, which a three-frame recording never reaches.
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
        // A 16-byte header "P6\n1280 720\n255\n" plus 1280 × 720 × 3 = 2,764,800 bytes of RGB
        // gives 2,764,816.
        EXPECT_EQ(fs::file_size(file), 2'764'816u);
    }
    EXPECT_FALSE(fs::exists(root_ / "video_records" / "frame_000004.ppm"));
    EXPECT_FALSE(fs::exists(root_ / "never.png"));  // the session ended before frame 5
}

// A count of zero still runs the loop once: one frame is processed and recorded, while the message
// echoes the requested 0.
TEST_F(StudioProcess, RecordZeroStillProcessesOneFrame) {
    const ProcessResult run = run_cinlume({"--record-frames", "0", "-o", "clips/out"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(
        run.out.ends_with("\n\n⏱️ Recorded specified frame count (0). Done.\n"
                          "\n✅ Studio session closed. Total frames processed: 1\n\n"))
        << run.out;
    expect_status_lines(run.out, 1);
    EXPECT_TRUE(fs::exists(root_ / "clips" / "out" / "frame_000001.ppm"));
    // The nested directory given by -o is created and holds exactly the one frame file.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "clips" / "out"), {}), 1);
}

// The snapshot's directory does not exist beforehand, so saving must create it.
TEST_F(StudioProcess, SnapshotOfTheFifthFrame) {
    const ProcessResult run = run_cinlume({"--snapshot", "shots/x.png", "--record-frames", "6"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    // Exactly one message, so the snapshot is taken once and not on every frame after the fifth.
    EXPECT_EQ(count_of(run.out, "\n📸 Saving styled snapshot to: shots/x.png\n"), 1u);
    // The snapshot message follows the fifth status line.
    EXPECT_LT(run.out.find(STATUS_START + "000005]"), run.out.find("📸"));
    EXPECT_GT(run.out.find(STATUS_START + "000006]"), run.out.find("📸"));

    // The first read takes only the header, to check the size and that no alpha channel was
    // stored.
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
    // The recorded frame carries the 16-byte header; the bytes after it must equal the decoded PNG
    // exactly.
    ASSERT_EQ(ppm_bytes.size(), 16u + pixels.size());
    EXPECT_EQ(ppm_bytes.compare(16, std::string::npos, pixels.data(), pixels.size()), 0);
}

// An unsupported extension fails only the snapshot: one error line on standard error, status 0,
// and all five frames still processed.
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

// Creating the output directory below a regular file fails before the loop: only the preamble is
// printed, and status 1 comes with the system's text for ENOTDIR.
TEST_F(StudioProcess, OutputDirectoryBelowAFileIsFatal) {
    std::ofstream(root_ / "taken") << "x";
    const std::vector<std::string> args{"--out", "taken/records"};
    const ProcessResult run = run_cinlume(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, preamble(args));
    EXPECT_EQ(run.err, fmt::format("Error: {}\n",
                                   std::make_error_code(std::errc::not_a_directory).message()));
}

// Opening camera 7 must fail after the preamble, with a one-line error, and the output directory
// is never created.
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

// With no frame limit the program runs until stopped; the output callback sends SIGINT once the
// second status line appears, and the program must still finish normally.
TEST_F(StudioProcess, InterruptStopsTheLoop) {
    // Keeps the signal to a single send, since the callback runs on every piece of output.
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
    // The frame count is not known in advance, so it is taken from the status lines and must match
    // the summary.
    const std::size_t frames = count_of(run.out, STATUS_START);
    EXPECT_GE(frames, 2u);
    EXPECT_TRUE(run.out.ends_with(
        fmt::format("{}\n✅ Studio session closed. Total frames processed: {}\n\n", stop, frames)))
        << run.out;
    // Without --record-frames no frame is written, yet the directory is still created.
    EXPECT_TRUE(fs::is_directory(root_ / "video_records"));
    EXPECT_TRUE(fs::is_empty(root_ / "video_records"));
}

// Each case makes frame writes fail in another way, requests four frames, and checks status 2, the
// per-frame error lines, the summary and the files left behind.
TEST_F(StudioProcess, FramesThatCannotBeWrittenAreReportedCountedAndLeaveNoFile) {
    struct Case {
        const char* what;
        std::string shell_prefix;  // run before the program
        std::string out;           // --out
        std::function<void(const fs::path&)> prepare;
        std::vector<int> lost;  // frame numbers of 4 requested
        std::string reason;
    };
    // Each prepare step receives the path of the --out directory inside the test folder.
    std::vector<Case> cases = {
        {"out names a file",
         "",
         "taken",
         [](const fs::path& dir) { std::ofstream(dir) << "x"; },
         {1, 2, 3, 4},
         std::make_error_code(std::errc::not_a_directory).message()},
        {"a frame's name is a directory",
         "",
         "rec",
         [](const fs::path& dir) { fs::create_directories(dir / "frame_000002.ppm"); },
         {2},
         std::make_error_code(std::errc::is_a_directory).message()},
        // Files may not grow past 1 MiB, as on a disk that is full.
        {"file size limit",
         "trap '' XFSZ; ulimit -f 1024; ",
         "rec",
         {},
         {1, 2, 3, 4},
         std::make_error_code(std::errc::file_too_large).message()},
    };
    // Root bypasses directory permission bits, so the permission case is added only for other
    // users.
    if (::geteuid() != 0) {  // root writes anywhere
        cases.push_back({"directory without write permission",
                         "",
                         "locked",
                         [](const fs::path& dir) {
                             fs::create_directory(dir);
                             // Read and search but no write permission: files cannot be created
                             // inside.
                             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         {1, 2, 3, 4},
                         std::make_error_code(std::errc::permission_denied).message()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root_ / c.out;
        if (c.prepare)
            c.prepare(dir);
        // The shell prefix runs first, then exec replaces the shell with the program, passed as
        // $0, so limits and signal dispositions set by the prefix carry over to it.
        const ProcessResult run = run_in_shell(c.shell_prefix + "exec \"$0\" \"$@\"",
                                               {"--record-frames", "4", "-o", c.out});
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_TRUE(
            run.out.ends_with("\n\n⏱️ Recorded specified frame count (4). Done.\n"
                              "\n✅ Studio session closed. Total frames processed: 4\n\n"))
            << run.out;
        std::string err;
        // The first three losses are named one by one; a fourth gives the single line saying
        // further losses are only counted.
        for (std::size_t i = 0; i < c.lost.size(); ++i) {
            const std::string path = c.out + "/" + ppm_file_name(c.lost[i]);
            err += i < 3 ? fmt::format("❌ Failed to record frame {}: {}\n", path, c.reason)
                         : "❌ More frames could not be recorded; the summary counts them.\n";
        }
        err += fmt::format("❌ Recording incomplete: {} of 4 frames recorded, {} lost.\n",
                           4 - c.lost.size(), c.lost.size());
        EXPECT_EQ(run.err, err);
        // In the case where out names a file there is no directory, so the per-frame checks apply
        // only when one exists.
        if (fs::is_directory(dir)) {
            for (int frame = 1; frame <= 4; ++frame) {
                const fs::path file = dir / ppm_file_name(frame);
                const bool lost = std::ranges::count(c.lost, frame) != 0;
                if (!lost) {
                    EXPECT_EQ(fs::file_size(file), 2'764'816u) << file;
                } else if (!fs::is_directory(file)) {
                    EXPECT_FALSE(fs::exists(file)) << file;
                }
            }
            // No hidden leftovers, such as a partly written temporary file.
            for (const std::string& name : names_in(dir))
                EXPECT_FALSE(name.starts_with(".")) << name;  // no temporary file left
        }
        // Gives back write permission so the locked case's directory can be removed before the
        // next case runs.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
}

// The disk of the output directory fills up part-way: a small tmpfs, where this process may
// mount one (root with the capability), as a user meets it.
TEST_F(StudioProcess, FullDiskPartWayThroughARecording) {
    // mount needs privilege; where it is refused, the test is skipped.
    const fs::path mount_point = root_ / "small";
    fs::create_directory(mount_point);
    // 8 MiB is 8,388,608 bytes: three frames of 2,764,816 bytes (8,294,448) fit, a fourth does
    // not.
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const ProcessResult run = run_cinlume({"--record-frames", "10", "--out", "small"});
    // Listed before unmounting, since afterwards the mount point would show the empty directory
    // beneath.
    const std::vector<std::string> names = names_in(mount_point);
    ::umount(mount_point.c_str());
    EXPECT_EQ(run.exit_status, 2);
    const std::string full = std::make_error_code(std::errc::no_space_on_device).message();
    EXPECT_EQ(run.err, fmt::format("❌ Failed to record frame small/frame_000004.ppm: {0}\n"
                                   "❌ Failed to record frame small/frame_000005.ppm: {0}\n"
                                   "❌ Failed to record frame small/frame_000006.ppm: {0}\n"
                                   "❌ More frames could not be recorded; the summary counts them.\n"
                                   "❌ Recording incomplete: 3 of 10 frames recorded, 7 lost.\n",
                                   full));
    EXPECT_EQ(names, (std::vector<std::string>{"frame_000001.ppm", "frame_000002.ppm",
                                               "frame_000003.ppm"}));
}

// With descriptors 0 and 1 closed, a file the program opens may be given one of them, as POSIX
// hands out the lowest free descriptor; all four frames must still be recorded with status 0.
TEST_F(StudioProcess, ClosedStandardStreamsAreNotTakenForTheStopListener) {
    // Standard input and output closed: the program must still record all its frames.
    const ProcessResult run =
        run_in_shell("exec \"$0\" \"$@\" <&- >&-", {"--record-frames", "4", "--out", "rec"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(names_in(root_ / "rec"),
              (std::vector<std::string>{"frame_000001.ppm", "frame_000002.ppm", "frame_000003.ppm",
                                        "frame_000004.ppm"}));
}

// The shell reports the program's exit status on standard error, outside the pipe; status 0 and
// five frames show that neither a broken pipe nor failed console writes end the recording.
TEST_F(StudioProcess, AConsoleReaderThatGoesAwayDoesNotEndTheRecording) {
    // head reads ten bytes of the banner and exits; every later write to the pipe fails.
    const ProcessResult piped = run_in_shell(
        "set -- \"$0\" \"$@\"; { \"$@\"; echo \"status $?\" >&2; } | head -c 10 >/dev/null",
        {"--record-frames", "5", "--out", "rec"});
    EXPECT_EQ(piped.err, "status 0\n");
    EXPECT_EQ(names_in(root_ / "rec").size(), 5u);
}

// The program's own commands end with their exit status when the console is a full device: a
// line that cannot be written is dropped, never an abort. The program runs from a copy, so that
// --rollback finds no backup beside it and never touches the build's own file.
TEST_F(StudioProcess, CommandsEndWithTheirStatusWhenTheConsoleIsFull) {
    // The copy lives in the fresh directory, so root_ must afterwards hold exactly it, the
    // exported LUT and the recording.
    const fs::path program = root_ / "cinlume";
    fs::copy_file(CINLUME_EXE, program);
    struct Case {
        const char* redirection;
        std::vector<std::string> args;
        int exit_status;
    };
    // Writes to /dev/full always fail with ENOSPC, while opening it succeeds.
    const Case cases[] = {
        {"2>/dev/full", {"--rollback"}, 1},  // no backup: the error line goes nowhere
        {">/dev/full 2>/dev/full", {"--rollback"}, 1},
        {">/dev/full", {"--export-lut", "look.cube"}, 0},
        {">/dev/full 2>/dev/full", {"--record-frames", "2", "--out", "rec"}, 0},
    };
    for (const Case& c : cases) {
        // The trace names the arguments and redirection of a failing case.
        SCOPED_TRACE(fmt::format("{} {}", fmt::join(c.args, " "), c.redirection));
        const ProcessResult run =
            run_in_shell(fmt::format("exec ./cinlume \"$@\" {}", c.redirection), c.args);
        EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    }
    // The LUT and the frames are written even though the console writes fail.
    EXPECT_TRUE(fs::exists(root_ / "look.cube"));
    EXPECT_EQ(names_in(root_ / "rec"),
              (std::vector<std::string>{"frame_000001.ppm", "frame_000002.ppm"}));
    // The rollback runs leave nothing behind in the directory.
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{"cinlume", "look.cube", "rec"}));
}

}  // namespace
}  // namespace cinlume
