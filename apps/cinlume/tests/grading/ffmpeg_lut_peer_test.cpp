// The same .cube file graded by this program and by ffmpeg's lut3d filter (trilinear) on the same
// frames. POSIX only: ffmpeg runs as a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "child_process.hpp"
#include "files.hpp"
#include "grading/cube_file.hpp"
#include "grading/lut3d.hpp"
#include "scenes.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

fs::path find_ffmpeg() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / "ffmpeg";
        std::error_code ec;
        if (!dir.empty() && fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return {};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// ffmpeg's lut3d on packed RGB frames, read and written raw.
std::vector<std::uint8_t> ffmpeg_grade(const fs::path& ffmpeg, const test::TempDir& dir,
                                       const Frame& frame, const fs::path& cube) {
    const fs::path in = dir.path() / "in.rgb";
    const fs::path out = dir.path() / "out.rgb";
    write_bytes(in, std::string(frame.data.begin(), frame.data.end()));
    const test::ProcessResult run =
        test::run_process({ffmpeg.string(),
                           "-nostdin",
                           "-v",
                           "error",
                           "-y",
                           "-f",
                           "rawvideo",
                           "-pix_fmt",
                           "rgb24",
                           "-s",
                           fmt::format("{}x{}", frame.width, frame.height),
                           "-i",
                           in.string(),
                           "-vf",
                           fmt::format("lut3d=file={}:interp=trilinear", cube.string()),
                           "-f",
                           "rawvideo",
                           "-pix_fmt",
                           "rgb24",
                           out.string()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return test::read_file_bytes(out);
}

// A smooth look with crossing channels, as the shortest float text. Its components stay in 0..1:
// this program limits a file's components before interpolating (as the built-in looks are
// limited), ffmpeg only its output, so components outside 0..1 would grade differently by design.
std::string cross_look_cube(std::uint32_t size) {
    std::string text = fmt::format("TITLE \"cross\"\nLUT_3D_SIZE {}\n", size);
    const float last = static_cast<float>(size - 1);
    for (std::uint32_t b = 0; b < size; ++b)
        for (std::uint32_t g = 0; g < size; ++g)
            for (std::uint32_t r = 0; r < size; ++r) {
                const float x = static_cast<float>(r) / last;
                const float y = static_cast<float>(g) / last;
                const float z = static_cast<float>(b) / last;
                text += fmt::format("{} {} {}\n", 0.8f * x * x + 0.2f * z, 0.6f * y + 0.4f * x * z,
                                    0.9f - 0.8f * z * y + 0.1f * x);
            }
    return text;
}

// Random bytes (every kind of cell and fraction) above a few ramps: greys and the corners of
// every channel. One frame, so ffmpeg starts once per look.
Frame peer_frame() {
    const Frame noise = test::random_frame(256, 64, 11);
    Frame frame = Frame::new_frame(256, 67);
    std::copy(noise.data.begin(), noise.data.end(), frame.data.begin());
    for (std::uint32_t x = 0; x < 256; ++x) {
        const auto v = static_cast<std::uint8_t>(x);
        frame.set_pixel(x, 64, {v, v, v});
        frame.set_pixel(x, 65, {v, static_cast<std::uint8_t>(255 - v), 0});
        frame.set_pixel(x, 66, {255, v, static_cast<std::uint8_t>(x * 7)});
    }
    return frame;
}

// Our result minus ffmpeg's, per byte, is 0 or +1 and nothing else. ffmpeg turns the
// interpolated value into a byte by truncation (a float to int conversion) where this program
// rounds halves away from zero: that alone gives +1 for about half the bytes. The remaining
// differences are far below one level: ffmpeg interpolates as a + (b - a) * f where this program
// weighs a * (1 - f) + b * f, and it places byte 255 on the last grid point where this program
// stops 0.00001 short of it. (Files with a domain other than 0..1 are left out: ffmpeg applies
// only its scale, not its offset.)
TEST(FfmpegLutPeer, SameCubeGradesWithinOneLevelBelowUs) {
    const fs::path ffmpeg = find_ffmpeg();
    ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is not on PATH (scripts/bootstrap.sh installs it)";
    const test::TempDir dir("cinlume_ffmpeg_lut");
    struct Look {
        std::string name;
        std::string text;
    };
    const std::vector<Look> looks = {
        {"teal-orange export", cube_text(Lut3d::build(LutPreset::TealAndOrange), "teal")},
        {"cross 2", cross_look_cube(2)},
        {"cross 33", cross_look_cube(33)},
        {"cross 65", cross_look_cube(65)},
    };
    for (const Look& look : looks) {
        const fs::path cube = dir.path() / "look.cube";
        write_bytes(cube, look.text);
        const auto table = read_cube_file(cube);
        ASSERT_TRUE(table) << table.error().message();
        const Lut3d lut = Lut3d::from_table(*table);
        std::map<int, std::size_t> differences;
        std::vector<Frame> frames;
        frames.push_back(peer_frame());
        if (&look == &looks.front())
            frames.push_back(test::presenter_frame(0.5f));
        for (const Frame& frame : frames) {
            Frame ours = frame.copy();
            lut.apply(ours);
            const std::vector<std::uint8_t> theirs = ffmpeg_grade(ffmpeg, dir, frame, cube);
            ASSERT_EQ(theirs.size(), ours.data.size()) << look.name;
            for (std::size_t i = 0; i < theirs.size(); ++i)
                ++differences[int{ours.data[i]} - int{theirs[i]}];
        }
        std::string histogram;
        for (const auto& [d, n] : differences)
            histogram += fmt::format(" {:+}: {}", d, n);
        SCOPED_TRACE(look.name + ", ours minus ffmpeg:" + histogram);
        EXPECT_GE(differences.begin()->first, 0);
        EXPECT_LE(differences.rbegin()->first, 1);
        // Truncation against rounding: about half of all bytes differ by one.
        EXPECT_GT(differences[1], differences[0] / 4);
        std::cout << "[ ffmpeg ] " << look.name << ", ours minus ffmpeg:" << histogram << "\n";
    }
}

}  // namespace
}  // namespace cinlume
