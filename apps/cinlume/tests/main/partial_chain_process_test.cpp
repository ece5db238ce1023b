// --no-skin and --no-relight as a user meets them: footage graded alone by the built program
// matches ffmpeg's lut3d on the same footage left ungraded. POSIX only (child processes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "child_process.hpp"
#include "files.hpp"
#include "run_cinlume.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

// The frames are small so that three of them go quickly through both programs: each frame is 96 ×
// 64 × 3 = 18432 RGB bytes, the size the PPM header check and the comparison below expect.
constexpr std::uint32_t WIDTH = 96;
constexpr std::uint32_t HEIGHT = 64;
// The same count sets how many frames ffmpeg generates, how many the program records, and how many
// frames long ffmpeg's raw output must be.
constexpr int FRAMES = 3;
const char* const FFMPEG = "/usr/bin/ffmpeg";

// A look with crossing channels whose components stay within 0..1 (outside it this program
// limits a file's components before interpolating and ffmpeg does not).
std::string cross_look_cube() {
    constexpr int size = 9;
    std::string text = fmt::format("LUT_3D_SIZE {}\n", size);
    // Blue is the outer loop and red the inner one, so red changes fastest from line to line,
    // which is the entry order of a .cube table; 9 steps give 729 entries.
    for (int b = 0; b < size; ++b)
        for (int g = 0; g < size; ++g)
            for (int r = 0; r < size; ++r) {
                const float x = static_cast<float>(r) / (size - 1);
                const float y = static_cast<float>(g) / (size - 1);
                const float z = static_cast<float>(b) / (size - 1);
                // Each output channel mixes several inputs, so a swapped channel would show; at r
                // = g = b = 1 the entry is (1.0, 1.0, 0.2), and no component leaves 0..1.
                text += fmt::format("{} {} {}\n", 0.8f * x * x + 0.2f * z, 0.6f * y + 0.4f * x * z,
                                    0.9f - 0.8f * z * y + 0.1f * x);
            }
    return text;
}

// The pixels of a recorded PPM frame (the header checked and dropped).
std::vector<std::uint8_t> ppm_pixels(const fs::path& path) {
    std::vector<std::uint8_t> bytes = test::read_file_bytes(path);
    const std::string header = fmt::format("P6\n{} {}\n255\n", WIDTH, HEIGHT);
    EXPECT_GE(bytes.size(), header.size()) << path;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header) << path;
    // Only the pixel bytes stay, so they can be compared byte for byte with ffmpeg's raw rgb24
    // output.
    bytes.erase(bytes.begin(), bytes.begin() + header.size());
    return bytes;
}

class PartialChainProcess : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping inside SetUp keeps the test body from running, so a machine without ffmpeg
        // reports a skip rather than a failure.
        if (!fs::exists(FFMPEG))
            GTEST_SKIP() << "ffmpeg is not installed (scripts/bootstrap.sh installs it)";
        // Colour bars and gradients that move from frame to frame.
        const test::ProcessResult made =
            test::run_process({FFMPEG, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                               fmt::format("testsrc2=size={}x{}:rate=30", WIDTH, HEIGHT),
                               "-frames:v", std::to_string(FRAMES), "-pix_fmt", "yuv444p", "-f",
                               "yuv4mpegpipe", (root_ / "clip.y4m").string()});
        ASSERT_EQ(made.exit_status, 0) << made.err;
        std::ofstream(root_ / "cross.cube", std::ios::binary) << cross_look_cube();
    }

    // Records the clip through the partial chain into `dir`, graded by `look` (options).
    void record(const std::string& dir, std::vector<std::string> look) const {
        // Framing, gaze, skin and relighting are all off, so only the look changes the pixels;
        // --out sends the frames to `dir` instead of the default folder.
        std::vector<std::string> args{"--input",         "clip.y4m",
                                      "--no-framing",    "--no-gaze",
                                      "--no-skin",       "--no-relight",
                                      "--out",           dir,
                                      "--record-frames", std::to_string(FRAMES)};
        args.insert(args.end(), look.begin(), look.end());
        test::RunOptions options;
        options.cwd = root_;
        const test::ProcessResult run = test::run_cinlume(args, options);
        ASSERT_EQ(run.exit_status, 0) << run.err;
    }

    test::TempDir dir_{"cinlume_partial_chain"};
    const fs::path root_ = dir_.path();
};

TEST_F(PartialChainProcess, GradedAloneEqualsFfmpegLut3dOfTheUngradedFrames) {
    record("graded", {"--lut-file", "cross.cube"});
    // The ungraded recording is the input ffmpeg grades, so both sides start from the same decoded
    // pixels.
    record("plain", {"--lut", "none"});
    // ffmpeg reads the plain PPM sequence from frame_000001, applies the same cube with trilinear
    // interpolation and writes every frame one after another as raw rgb24.
    const test::ProcessResult peer = test::run_process(
        {FFMPEG, "-nostdin", "-v", "error", "-y", "-start_number", "1", "-i",
         (root_ / "plain" / "frame_%06d.ppm").string(), "-vf",
         fmt::format("lut3d=file={}:interp=trilinear", (root_ / "cross.cube").string()), "-f",
         "rawvideo", "-pix_fmt", "rgb24", (root_ / "peer.rgb").string()});
    ASSERT_EQ(peer.exit_status, 0) << peer.err;
    const std::vector<std::uint8_t> theirs = test::read_file_bytes(root_ / "peer.rgb");
    const std::size_t frame_bytes = std::size_t{WIDTH} * HEIGHT * 3;
    ASSERT_EQ(theirs.size(), frame_bytes * FRAMES);
    for (int f = 0; f < FRAMES; ++f) {
        const std::string name = fmt::format("frame_{:06}.ppm", f + 1);
        const std::vector<std::uint8_t> ours = ppm_pixels(root_ / "graded" / name);
        const std::vector<std::uint8_t> plain = ppm_pixels(root_ / "plain" / name);
        ASSERT_EQ(ours.size(), frame_bytes);
        std::size_t apart = 0;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < frame_bytes; ++i) {
            const int d = int{ours[i]} - int{theirs[f * frame_bytes + i]};
            // One level of difference is allowed for rounding; anything further counts as a
            // mismatch.
            apart += d < -1 || d > 1;
            // Counting changed bytes keeps a look that did nothing from passing: it would match
            // ffmpeg only if ffmpeg also left the frame as it was.
            changed += ours[i] != plain[i];
        }
        EXPECT_EQ(apart, 0u) << name << ": bytes more than one level from ffmpeg's";
        EXPECT_GT(changed, frame_bytes / 2) << name << ": the look hardly changed the frame";
    }
}

}  // namespace
}  // namespace cinlume
