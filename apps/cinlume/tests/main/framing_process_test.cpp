// The framing options as a user meets them: the built program's recorded frames. POSIX only.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "capture/virtual_camera.hpp"
#include "image/geometry.hpp"
#include "run_cinlume.hpp"
#include "scenes.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

// A recorded frame: its size and RGB bytes.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgb;
};

Picture read_ppm(const fs::path& ppm_file) {
    std::ifstream in(ppm_file, std::ios::binary);
    Picture p;
    std::string magic;
    unsigned max_value = 0;
    in >> magic >> p.width >> p.height >> max_value;
    in.get();
    EXPECT_EQ(magic, "P6") << ppm_file;
    EXPECT_EQ(max_value, 255u) << ppm_file;
    p.rgb.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(p.rgb.size(), std::size_t{p.width} * p.height * 3) << ppm_file;
    return p;
}

// Box around the picture's pixels that pass `inside` (given red, green, blue); empty when none.
PixelRect extent_of(const Picture& p, test::PixelTest inside) {
    return test::extent_of(p.width, p.height, reinterpret_cast<const std::uint8_t*>(p.rgb.data()),
                           inside);
}

// The box around the recorded frame's bright pixels: the presenter's head (red at least 171 as
// painted; the backdrop stays below 45) with grading and gaze off.
PixelRect head_extent(const Picture& p) {
    return extent_of(p, [](unsigned red, unsigned, unsigned) { return red >= 110; });
}

// The box around the black pixels (every channel below 8): a cover painted over the clip.
PixelRect black_extent(const Picture& p) {
    return test::black_extent(p.width, p.height,
                              reinterpret_cast<const std::uint8_t*>(p.rgb.data()));
}

// The presenter standing still: `frames` frames of the virtual camera's first picture at
// `width` x `height`, 60 per second, so every run sees the same head whatever the machine's
// speed (the live presenter moves on the wall clock, and a slow run would catch the window
// lagging behind him). From frame `covered_from` on, `cover` is painted black.
void write_still_clip(const fs::path& path, int frames, std::uint32_t width = 1280,
                      std::uint32_t height = 720, PixelRect cover = {}, int covered_from = 0) {
    const Frame still = render_studio_subject(width, height, 0.0f);
    Frame covered = still.copy();
    for (std::uint64_t y = cover.y; y < cover.bottom(); ++y)
        for (std::uint64_t x = cover.x; x < cover.right(); ++x)
            covered.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                              Rgb{0, 0, 0});
    ASSERT_TRUE(test::write_y4m_clip(path, frames, 60, [&](int k) {
        return (k < covered_from || cover.empty() ? still : covered).copy();
    }));
}

// The `frames` recorded frames of `clip` (in `root`) with these framing options.
std::vector<Picture> record(const fs::path& root, const std::string& clip,
                            std::vector<std::string> framing, int frames) {
    std::vector<std::string> args{
        "--input",         (root / clip).string(), "--lut", "none", "--no-gaze",
        "--record-frames", std::to_string(frames)};
    args.insert(args.end(), framing.begin(), framing.end());
    test::RunOptions options;
    options.cwd = root;
    const test::ProcessResult run = test::run_cinlume(args, options);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::vector<Picture> pictures;
    for (int n = 1; n <= frames; ++n)
        pictures.push_back(read_ppm(root / "video_records" / fmt::format("frame_{:06}.ppm", n)));
    fs::remove_all(root / "video_records");
    return pictures;
}

// The head as the last of `frames` recorded frames of the 16:9 still clip shows it, with these
// framing options.
PixelRect recorded_head(const fs::path& root, std::vector<std::string> framing, int frames) {
    return head_extent(record(root, "still.y4m", std::move(framing), frames).back());
}

// The head's width scaled to the height `height`: its proportions on another scale.
float width_at_height(const PixelRect& e, std::uint32_t height) {
    return static_cast<float>(e.width) * static_cast<float>(height) / static_cast<float>(e.height);
}

// The unframed head is 307 x 259 pixels. Undistorted framing enlarges it by the same factor in
// both directions, so its width, scaled back by the height's enlargement, is the unframed width
// within the pixel or two the edges' sampling can add; the standard (square, stretched) window
// widens it.
TEST(FramingProcess, UndistortedFramingKeepsTheFaceProportions) {
    const test::TempDir dir{"cinlume_framing"};
    write_still_clip(dir.path() / "still.y4m", 45);
    const PixelRect plain = recorded_head(dir.path(), {"--no-framing"}, 1);
    ASSERT_GT(plain.height, 200u);
    // Zoom 1: a window about 420 source pixels high, room for the whole head below the face
    // centre. The window glides from the full frame, which has the same proportions as the
    // undistorted window, so every frame on the way is undistorted; after 45 frames 2 % of the
    // way is left, and the standard window is stretched 1.6 times.
    const PixelRect undistorted =
        recorded_head(dir.path(), {"--framing-zoom", "1", "--framing-undistorted"}, 45);
    const PixelRect stretched = recorded_head(dir.path(), {"--framing-zoom", "1"}, 45);

    const auto width_at_unframed_height = [&](const PixelRect& e) {
        return width_at_height(e, plain.height);
    };
    EXPECT_GT(undistorted.height, plain.height * 3 / 2) << "not zoomed";
    EXPECT_LT(undistorted.height, 720u) << "head cut by the frame";
    EXPECT_NEAR(width_at_unframed_height(undistorted), static_cast<float>(plain.width), 2.0f)
        << undistorted.width << "x" << undistorted.height << " vs " << plain.width << "x"
        << plain.height;
    EXPECT_GT(width_at_unframed_height(stretched), 1.5f * static_cast<float>(plain.width))
        << stretched.width << "x" << stretched.height;
}

// On a 4:3 camera undistorted framing starts from its widest window (the full width, the middle
// 3/4 of the height), so the first frame and every frame of the glide to the face keep the
// head's shape; the standard framing starts from the whole frame, stretched 4/3 sideways.
TEST(FramingProcess, UndistortedFramingKeepsTheProportionsOfA4By3Camera) {
    const test::TempDir dir{"cinlume_framing"};
    write_still_clip(dir.path() / "still.y4m", 20, 640, 480);
    const PixelRect plain = head_extent(record(dir.path(), "still.y4m", {"--no-framing"}, 1)[0]);
    ASSERT_GT(plain.height, 150u);
    const std::vector<Picture> undistorted =
        record(dir.path(), "still.y4m", {"--framing-undistorted"}, 20);
    for (std::size_t n = 0; n < undistorted.size(); n += 6) {
        const PixelRect head = head_extent(undistorted[n]);
        EXPECT_LT(head.bottom(), 720u) << "head cut by the frame";
        EXPECT_NEAR(width_at_height(head, plain.height), static_cast<float>(plain.width), 2.0f)
            << "frame " << n + 1 << ": " << head.width << "x" << head.height << " vs "
            << plain.width << "x" << plain.height;
    }
    const PixelRect stretched = head_extent(record(dir.path(), "still.y4m", {}, 1)[0]);
    EXPECT_GT(width_at_height(stretched, plain.height), 1.25f * static_cast<float>(plain.width));
}

// Footage that loses the face: the seconds count in the footage's own time. A 640x360 clip at
// 60 frames per second shows the presenter for frames 0 ... 29, then a cover over the head and
// the window the face gave; with the wide return after 0.25 s and moves made in one frame, the
// canvas is the cover's inside until frame 44 (733 ms, 233 ms without a face) and the whole
// frame from frame 45 (750 ms) on.
TEST(FramingProcess, ReturnsToTheFullFrameOnFootageThatLosesTheFace) {
    const test::TempDir dir{"cinlume_framing"};
    constexpr PixelRect COVER{192, 72, 256, 192};
    write_still_clip(dir.path() / "lost.y4m", 60, 640, 360, COVER, 30);
    const std::vector<Picture> canvases = record(
        dir.path(), "lost.y4m", {"--framing-speed", "1", "--framing-wide-after", "0.25"}, 60);
    const PixelRect framed = head_extent(canvases[29]);
    EXPECT_TRUE(black_extent(canvases[29]).empty());
    EXPECT_GT(framed.height, 500u) << "framed close";
    for (std::size_t n = 30; n < 45; ++n)
        EXPECT_EQ(black_extent(canvases[n]), (PixelRect{0, 0, 1280, 720})) << "frame " << n;
    for (std::size_t n = 45; n < 60; ++n) {
        // The whole 640x360 frame, twice enlarged: the cover where it is, twice as large.
        const PixelRect black = black_extent(canvases[n]);
        EXPECT_NEAR(black.x, 2 * COVER.x, 2) << "frame " << n;
        EXPECT_NEAR(black.y, 2 * COVER.y, 2) << "frame " << n;
        EXPECT_NEAR(black.right(), 2 * COVER.right(), 2) << "frame " << n;
        EXPECT_NEAR(black.bottom(), 2 * COVER.bottom(), 2) << "frame " << n;
    }
}

}  // namespace
}  // namespace cinlume
