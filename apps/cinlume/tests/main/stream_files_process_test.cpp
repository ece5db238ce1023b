// Footage in, stream and table files out, as a user meets them: the built program in a fresh
// working directory, its console output, exit status and what is left on disk. POSIX only
// (child processes, links, signals).
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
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
    // Runs the program through /bin/sh: `shell` ends in `"$0" "$@"` (the program and its
    // arguments), after redirections or limits of its own.
    ProcessResult run_in_shell(const std::string& shell,
                               const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"/bin/sh", "-c", shell, CINLUME_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        test::RunOptions options;
        options.cwd = root_;
        return test::run_process(argv, options);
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

}  // namespace
}  // namespace cinlume
