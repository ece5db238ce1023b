// --lut-file and --export-lut as a user meets them: the built program in a fresh working
// directory, its console output, exit status and files. POSIX only (child processes).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "grading/cube_file.hpp"
#include "main/command_line.hpp"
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

class LutFileProcess : public testing::Test {
  protected:
    ProcessResult run_cinlume(const std::vector<std::string>& args) const {
        test::RunOptions options;
        options.cwd = root_;
        return test::run_cinlume(args, options);
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(root_ / name, std::ios::binary) << text;
    }

    test::TempDir dir_{"cinlume_lut_file"};
    const fs::path root_ = dir_.path();
};

TEST_F(LutFileProcess, ExportedFileIsTheLooksTable) {
    const ProcessResult run = run_cinlume({"--lut", "WARM", "--export-lut", "warm.cube"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, banner_text() + "🎨 Exported the WarmStudio look (17x17x17) to: warm.cube\n");
    EXPECT_EQ(read_text(root_ / "warm.cube"),
              cube_text(Lut3d::build(LutPreset::WarmStudio), "Cinlume WarmStudio"));
    EXPECT_FALSE(fs::exists(root_ / "video_records"));  // no session ran
}

TEST_F(LutFileProcess, ExportThatCannotBeWrittenIsFatal) {
    const ProcessResult run = run_cinlume({"--export-lut", "missing/dir/teal.cube"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, banner_text());
    EXPECT_EQ(
        run.err,
        "Error: Cannot write the LUT file missing/dir/teal.cube: No such file or directory\n");
}

// An export that fails half way (here the file size limit stands for a full disk) leaves an
// existing file as it was and nothing else behind; a device is written directly.
TEST_F(LutFileProcess, FailedExportLeavesTheOlderFile) {
    write("teal.cube", "older");
    const struct {
        std::string shell;
        std::string path;
        std::string err;
    } cases[] = {
        {"trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", "teal.cube",
         "Error: Cannot write the LUT file teal.cube: File too large\n"},
        {"exec \"$0\" \"$@\"", "/dev/full",
         "Error: Cannot write the LUT file /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult run =
            test::run_process({"/bin/sh", "-c", c.shell, CINLUME_EXE, "--export-lut", c.path},
                              {.cwd = root_, .timeout = std::chrono::seconds{60}, .on_output = {}});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, banner_text());
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(read_text(root_ / "teal.cube"), "older");
        EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator{}), 1);
    }
}

TEST_F(LutFileProcess, RejectedFileIsFatalBeforeTheSessionStarts) {
    write("shaper.cube", "TITLE \"s\"\r\nLUT_1D_SIZE 2\r\nLUT_3D_SIZE 2\r\n");
    // A terminal title sequence where a number belongs: quoted with its control bytes escaped.
    write("title.cube", "LUT_3D_SIZE 2\n0 \x1B]0;owned\x07 0\n");
    write("long.cube", "# " + std::string(300, 'x') + "\nLUT_3D_SIZE 2\n");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--lut-file", "shaper.cube", "--record-frames", "1"},
         "Error: shaper.cube: line 2: LUT_1D_SIZE: a 1D shaper with a 3D cube is not supported; "
         "bake the shaper into a plain 3D LUT\n"},
        {{"--lut-file", "none.cube"}, "Error: none.cube: No such file or directory\n"},
        {{"--lut-file", "title.cube"},
         "Error: title.cube: line 2: '\\x1B]0;owned\\x07' is not a number\n"},
        {{"--lut-file", "long.cube"}, "Error: long.cube: line 1: longer than 256 bytes\n"},
        // A text without line breaks that never ends.
        {{"--lut-file", "/dev/zero"}, "Error: /dev/zero: line 1: longer than 256 bytes\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = run_cinlume(c.args);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, banner_text());
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(fs::exists(root_ / "video_records"));
}

// A file that maps every colour to one colour: every recorded pixel has it, whatever --lut says
// (even none), and the configuration block names the file.
TEST_F(LutFileProcess, FileGradesTheRecordingInsteadOfThePreset) {
    std::string cube = "# every colour to (255, 0, 128)\nLUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i)
        cube += "1 0 0.5019608\n";  // 128 / 255
    write("flat.cube", cube);
    const std::vector<std::string> args{"--lut",           "none", "--lut-file", "flat.cube",
                                        "--record-frames", "2"};
    const ProcessResult run = run_cinlume(args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::vector<std::string> full{"cinlume"};
    full.insert(full.end(), args.begin(), args.end());
    const StudioConfig config = std::get<cinlume::Run>(parse_command_line(full)).config;
    const std::string block = config_block(config);
    EXPECT_TRUE(
        block.ends_with("   ├─ Skin Smoothing:    ENABLED (Edge-Preserving Guided Filter)\n"
                        "   └─ 3D LUT File:       flat.cube\n"))
        << block;
    EXPECT_TRUE(run.out.starts_with(banner_text() + mode_line(config) + block)) << run.out;
    for (const char* name : {"frame_000001.ppm", "frame_000002.ppm"}) {
        const std::string ppm = read_text(root_ / "video_records" / name);
        const std::string header = "P6\n1280 720\n255\n";
        ASSERT_EQ(ppm.size(), header.size() + 1280 * 720 * 3) << name;
        ASSERT_TRUE(ppm.starts_with(header));
        std::size_t other = 0;
        for (std::size_t i = header.size(); i < ppm.size(); i += 3)
            other += ppm.compare(i, 3, "\xFF\x00\x80", 3) != 0;
        EXPECT_EQ(other, 0u) << name;
    }
}

}  // namespace
}  // namespace cinlume
