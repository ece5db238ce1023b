// The framing options as a user meets them: the built program's recorded frames. POSIX only.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "capture/virtual_camera.hpp"
#include "image/geometry.hpp"
#include "run_cinlume.hpp"
#include "streams/y4m_writer.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

// Width and height of the box around the recorded frame's bright pixels: the presenter's head
// (red at least 171 as painted; the backdrop stays below 45) with grading and gaze off.
struct Extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Extent head_extent(const fs::path& ppm_file) {
    std::ifstream in(ppm_file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const std::string header = "P6\n1280 720\n255\n";
    EXPECT_EQ(bytes.substr(0, header.size()), header) << ppm_file;
    EXPECT_EQ(bytes.size(), header.size() + 1280u * 720u * 3u);
    std::uint32_t x0 = 1280, y0 = 720, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < 720; ++y) {
        for (std::uint32_t x = 0; x < 1280; ++x) {
            const auto red = static_cast<unsigned char>(bytes[header.size() + (y * 1280u + x) * 3]);
            if (red < 110)
                continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    return x1 < x0 ? Extent{} : Extent{x1 - x0 + 1, y1 - y0 + 1};
}

// The presenter standing still: `frames` frames of the virtual camera's first picture, so every
// run sees the same head whatever the machine's speed (the live presenter moves on the wall
// clock, and a slow run would catch the window lagging behind him).
void write_still_clip(const fs::path& path, int frames) {
    Y4mWriter writer(std::fopen(path.string().c_str(), "wb"), true, "clip", ChromaLayout::C420, 30,
                     1);
    const Frame still = render_studio_subject(1280, 720, 0.0f);
    for (int k = 0; k < frames; ++k)
        ASSERT_TRUE(writer.write_frame(still));
}

// The head as the last of `frames` recorded frames of the still clip shows it, with these
// framing options.
Extent recorded_head(const fs::path& root, std::vector<std::string> framing, int frames) {
    std::vector<std::string> args{
        "--input",         (root / "still.y4m").string(), "--lut", "none", "--no-gaze",
        "--record-frames", std::to_string(frames)};
    args.insert(args.end(), framing.begin(), framing.end());
    test::RunOptions options;
    options.cwd = root;
    const test::ProcessResult run = test::run_cinlume(args, options);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const Extent e = head_extent(root / "video_records" / fmt::format("frame_{:06}.ppm", frames));
    fs::remove_all(root / "video_records");
    return e;
}

// The unframed head is 307 x 259 pixels. Undistorted framing enlarges it by the same factor in
// both directions, so its width, scaled back by the height's enlargement, is the unframed width
// within the pixel or two the edges' sampling can add; the standard (square, stretched) window
// widens it.
TEST(FramingProcess, UndistortedFramingKeepsTheFaceProportions) {
    const test::TempDir dir{"cinlume_framing"};
    write_still_clip(dir.path() / "still.y4m", 45);
    const Extent plain = recorded_head(dir.path(), {"--no-framing"}, 1);
    ASSERT_GT(plain.height, 200u);
    // Zoom 1: a window about 420 source pixels high, room for the whole head below the face
    // centre. The window glides from the full frame, which has the same proportions as the
    // undistorted window, so every frame on the way is undistorted; after 45 frames 2 % of the
    // way is left, and the standard window is stretched 1.6 times.
    const Extent undistorted =
        recorded_head(dir.path(), {"--framing-zoom", "1", "--framing-undistorted"}, 45);
    const Extent stretched = recorded_head(dir.path(), {"--framing-zoom", "1"}, 45);

    const auto width_at_unframed_height = [&](const Extent& e) {
        return static_cast<float>(e.width) * static_cast<float>(plain.height) /
               static_cast<float>(e.height);
    };
    EXPECT_GT(undistorted.height, plain.height * 3 / 2) << "not zoomed";
    EXPECT_LT(undistorted.height, 720u) << "head cut by the frame";
    EXPECT_NEAR(width_at_unframed_height(undistorted), static_cast<float>(plain.width), 2.0f)
        << undistorted.width << "x" << undistorted.height << " vs " << plain.width << "x"
        << plain.height;
    EXPECT_GT(width_at_unframed_height(stretched), 1.5f * static_cast<float>(plain.width))
        << stretched.width << "x" << stretched.height;
}

}  // namespace
}  // namespace cinlume
