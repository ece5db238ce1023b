// Footage in, stream and table files out, as a user meets them: the built program in a fresh
// working directory, its console output, exit status and what is left on disk. POSIX only
// (child processes, links, signals).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "main/session.hpp"
#include "run_cinlume.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

using test::ProcessResult;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 16x16 4:2:0 clip of `frames` grey frames at 10 fps.
std::string clip_text(int frames) {
    std::string text = "YUV4MPEG2 W16 H16 F10:1 Ip C420jpeg\n";
    for (int k = 0; k < frames; ++k)
        text += "FRAME\n" + std::string(16 * 16 * 3 / 2, '\x80');
    return text;
}

// Bytes of one 16x16 4:2:0 frame in a stream: its FRAME line and planes.
constexpr std::size_t FRAME_BYTES = 6 + 16 * 16 * 3 / 2;

// The number of frames of a stream of 16x16 4:2:0 frames, checked to be whole.
std::size_t whole_frames(const std::string& stream) {
    const std::size_t header = stream.find('\n') + 1;
    EXPECT_TRUE(stream.starts_with("YUV4MPEG2 W16 H16 ")) << stream.substr(0, 40);
    EXPECT_EQ((stream.size() - header) % FRAME_BYTES, 0u);
    return (stream.size() - header) / FRAME_BYTES;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The number in "Total frames processed: N".
std::size_t frames_processed(const std::string& out) {
    const std::string mark = "Total frames processed: ";
    const std::size_t at = out.find(mark);
    return at == std::string::npos ? 0 : std::stoul(out.substr(at + mark.size()));
}

class StreamFilesProcess : public testing::Test {
  protected:
    ProcessResult run_cinlume(
        const std::vector<std::string>& args,
        std::function<void(const test::RunningProcess&)> on_output = {}) const {
        test::RunOptions options;
        options.cwd = root_;
        options.on_output = std::move(on_output);
        return test::run_cinlume(args, options);
    }
    // Runs the program through /bin/sh (see run_cinlume_in_shell) in the test's folder.
    ProcessResult run_in_shell(const std::string& shell,
                               const std::vector<std::string>& args) const {
        test::RunOptions options;
        options.cwd = root_;
        return test::run_cinlume_in_shell(shell, args, options);
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(root_ / name, std::ios::binary) << text;
    }

    test::TempDir dir_{"cinlume_stream_files"};
    const fs::path root_ = dir_.path();
};

// Any output that is the input file, under its own name or through a link, is refused before
// anything is written: the footage stays as it was.
TEST_F(StreamFilesProcess, OutputThatIsTheInputIsRefused) {
    const std::string clip = clip_text(3);
    write("t.y4m", clip);
    fs::create_hard_link(root_ / "t.y4m", root_ / "hard.y4m");
    fs::create_symlink("t.y4m", root_ / "soft.y4m");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--input", "t.y4m", "--y4m", "t.y4m"},
         "Error: --y4m t.y4m is the input file t.y4m: it would be overwritten\n"},
        {{"--input", "t.y4m", "--y4m", "./hard.y4m"},
         "Error: --y4m ./hard.y4m is the input file t.y4m: it would be overwritten\n"},
        {{"--input", "soft.y4m", "--no-framing", "--y4m", "t.y4m"},
         "Error: --y4m t.y4m is the input file soft.y4m: it would be overwritten\n"},
        {{"--input", "t.y4m", "--snapshot", "soft.y4m"},
         "Error: --snapshot soft.y4m is the input file t.y4m: it would be overwritten\n"},
        {{"--input", "t.y4m", "--export-lut", "hard.y4m"},
         "Error: --export-lut hard.y4m is the input file t.y4m: it would be overwritten\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = run_cinlume(c.args);
        EXPECT_EQ(run.exit_status, 1) << c.err;
        EXPECT_EQ(run.out, banner_text());
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(read_text(root_ / "t.y4m"), clip);
        EXPECT_TRUE(fs::is_symlink(root_ / "soft.y4m"));
    }
    EXPECT_FALSE(fs::exists(root_ / "video_records"));
}

// A stream file takes its name only when the session ends: a run that fails before its first
// frame leaves an older file as it was, and no temporary file stays behind.
TEST_F(StreamFilesProcess, StreamFileReplacesAnOlderOneOnlyWhenWritten) {
    write("bad.y4m", "YUV4MPEG2 W16 H16 F10:1 Ip C420jpeg\nFRAME\nshort");
    write("good.y4m", clip_text(3));
    write("out.y4m", "older");
    const ProcessResult bad =
        run_cinlume({"--input", "bad.y4m", "--no-framing", "--y4m", "out.y4m"});
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(read_text(root_ / "out.y4m"), "older");
    EXPECT_EQ(names_in(root_),
              (std::vector<std::string>{"bad.y4m", "good.y4m", "out.y4m", "video_records"}));

    const ProcessResult good =
        run_cinlume({"--input", "good.y4m", "--no-framing", "--y4m", "out.y4m"});
    EXPECT_EQ(good.exit_status, 0) << good.err;
    EXPECT_EQ(whole_frames(read_text(root_ / "out.y4m")), 3u);
    EXPECT_EQ(names_in(root_),
              (std::vector<std::string>{"bad.y4m", "good.y4m", "out.y4m", "video_records"}));

    // Through a link the linked file is replaced, the link stays.
    fs::create_symlink("out.y4m", root_ / "link.y4m");
    const ProcessResult linked =
        run_cinlume({"--input", "bad.y4m", "--no-framing", "--y4m", "link.y4m"});
    EXPECT_EQ(linked.exit_status, 2);
    EXPECT_EQ(whole_frames(read_text(root_ / "out.y4m")), 3u);
    const ProcessResult relinked = run_cinlume(
        {"--input", "good.y4m", "--no-framing", "--record-frames", "2", "--y4m", "link.y4m"});
    EXPECT_EQ(relinked.exit_status, 0) << relinked.err;
    EXPECT_TRUE(fs::is_symlink(root_ / "link.y4m"));
    EXPECT_EQ(whole_frames(read_text(root_ / "out.y4m")), 2u);
}

// Stopped by Ctrl+C, the stream holds every frame processed under its name; killed, the older
// file keeps the name (the temporary file is what a kill leaves).
TEST_F(StreamFilesProcess, StoppedSessionCompletesTheStreamAndAKilledOneKeepsTheOlderFile) {
    write("long.y4m", clip_text(100));
    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGKILL");
        write("out.y4m", "older");
        bool sent = false;
        const ProcessResult run =
            run_cinlume({"--input", "long.y4m", "--realtime", "--no-framing", "--y4m", "out.y4m"},
                        [&](const test::RunningProcess& child) {
                            if (!sent && child.out().find("[Frame: 000003]") != std::string::npos) {
                                child.signal(signal);
                                sent = true;
                            }
                        });
        ASSERT_TRUE(sent);
        if (signal == SIGINT) {
            EXPECT_EQ(run.exit_status, 0) << run.err;
            const std::size_t frames = frames_processed(run.out);
            EXPECT_GE(frames, 3u) << run.out;
            EXPECT_EQ(whole_frames(read_text(root_ / "out.y4m")), frames);
        } else {
            EXPECT_EQ(run.exit_status, -1);
            EXPECT_EQ(read_text(root_ / "out.y4m"), "older");
        }
    }
}

// Footage from a pipe that sends its header and then nothing: Ctrl+C still ends the session with
// its summary, as fast as it goes or in real time.
TEST_F(StreamFilesProcess, InterruptEndsAWaitForASilentPipe) {
    const fs::path fifo = root_ / "silent.y4m";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing by this process (read and write, so the open does not wait for a
    // reader), the pipe never ends while the program waits on it.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const std::string header = "YUV4MPEG2 W64 H48 F30:1 C420jpeg\n";
    for (const bool realtime : {false, true}) {
        SCOPED_TRACE(realtime ? "realtime" : "as fast as possible");
        ASSERT_EQ(::write(writer, header.data(), header.size()),
                  static_cast<ssize_t>(header.size()));
        std::vector<std::string> args{"--input", "silent.y4m", "--y4m", "/dev/null"};
        if (realtime)
            args.emplace_back("--realtime");
        bool sent = false;
        const ProcessResult run = run_cinlume(args, [&](const test::RunningProcess& child) {
            if (!sent && child.out().find("Live Studio Pipeline Active") != std::string::npos) {
                // The stop listener is installed by the loop's first wait, just after this line.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                child.signal(SIGINT);
                sent = true;
            }
        });
        ASSERT_TRUE(sent);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_NE(
            run.out.find("⏹️ Received Stop Signal (Ctrl+C). Finalizing Studio session..."),
            std::string::npos)
            << run.out;
        EXPECT_TRUE(run.out.ends_with("✅ Studio session closed. Total frames processed: 0\n\n"))
            << run.out;
    }
    ::close(writer);
}

// A stream for standard output when that was closed has no reader: an error before any frame.
TEST_F(StreamFilesProcess, StreamToAClosedStandardOutputIsAnError) {
    write("clip.y4m", clip_text(2));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--y4m", "-", "--record-frames", "1"},
          {"--input", "clip.y4m", "--y4m", "-"}}) {
        const ProcessResult run = run_in_shell("exec \"$0\" \"$@\" >&-", args);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, "Error: Failed to stream to standard output: Bad file descriptor\n");
    }
    EXPECT_FALSE(fs::exists(root_ / "video_records"));
}

// Text of a footage header quoted in a message has its control bytes escaped and is cut short:
// nothing of the file reaches the terminal as a control sequence.
TEST_F(StreamFilesProcess, HeaderTextInMessagesIsEscapedAndCut) {
    const struct {
        std::string header;
        std::string err;
    } cases[] = {
        {"YUV4MPEG2 W64 H48 F30:1 C\x1B]0;owned\x07\n",
         "Error: clip.y4m: C\\x1B]0;owned\\x07: chroma layout not supported (420jpeg, "
         "420mpeg2, 420paldv, 422, 444 and mono are)\n"},
        {"YUV4MPEG2 W" + std::string(100, '9') + " H48\n",
         "Error: clip.y4m: W" + std::string(79, '9') +
             "...: bad frame width (1 to 16384 pixels)\n"},
    };
    for (const auto& c : cases) {
        write("clip.y4m", c.header + "FRAME\n");
        const ProcessResult run = run_cinlume({"--input", "clip.y4m"});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, c.err);
    }
}

// Footage processed without auto-framing keeps its own size, and the configuration says so; with
// auto-framing the canvas line is the usual one.
TEST_F(StreamFilesProcess, CanvasLineShowsTheSizeOfUnframedFootage) {
    write("clip.y4m", clip_text(2));
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--input", "clip.y4m", "--no-framing"},
         "\n   ├─ Canvas Output:     16x16 (the footage's own size)\n"},
        {{"--input", "clip.y4m"}, "\n   ├─ Canvas Output:     1280x720 (720p 60fps capable)\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = run_cinlume(c.args);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Canvas Output"), run.out.rfind("Canvas Output"));
    }
}

// Footage shorter than the recording asked for: the summary says how many frames were recorded.
TEST_F(StreamFilesProcess, FootageEndingBeforeTheRecordingIsCountedInTheSummary) {
    write("clip.y4m", clip_text(3));
    const ProcessResult run =
        run_cinlume({"--input", "clip.y4m", "--no-framing", "--record-frames", "5", "-o", "rec"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("\n\n🏁 End of footage after 3 frames. Done.\n"
                           "📼 Footage ended: 3 of 5 frames recorded.\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(
        names_in(root_ / "rec"),
        (std::vector<std::string>{"frame_000001.ppm", "frame_000002.ppm", "frame_000003.ppm"}));
    // Footage as long as the recording or longer: no such line.
    const ProcessResult whole =
        run_cinlume({"--input", "clip.y4m", "--no-framing", "--record-frames", "3", "-o", "rec"});
    EXPECT_EQ(whole.exit_status, 0) << whole.err;
    EXPECT_EQ(whole.out.find("📼"), std::string::npos) << whole.out;
}

}  // namespace
}  // namespace cinlume
