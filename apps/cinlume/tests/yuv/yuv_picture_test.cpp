/*
 * Checks conversion between RGB frames and planar YUV. It covers plane sizes per chroma layout,
 * BT.601 decoding in limited and full range, limited-range encoding with a bounded round-trip
 * error, and whether libyuv's processor-specific rows match its plain rows. The helpers build
 * uniform planes, decode them into a Frame of the picture size and measure the worst byte
 * difference between two frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "scenes.hpp"
#include "yuv/yuv_picture.hpp"

namespace cinlume {
namespace {

using test::random_frame;

// Planes are stored luma first, then Cb, then Cr, each chroma plane sized by plane_sizes. With
// Mono the chroma size is 0, so only luma is filled.
std::vector<std::uint8_t> planes_of(std::uint32_t w, std::uint32_t h, ChromaLayout layout,
                                    std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    const PlaneSizes sizes = plane_sizes(w, h, layout);
    std::vector<std::uint8_t> planes(sizes.luma_bytes(), y);
    planes.insert(planes.end(), sizes.chroma_bytes(), cb);
    planes.insert(planes.end(), sizes.chroma_bytes(), cr);
    return planes;
}

Frame decoded(const std::vector<std::uint8_t>& planes, std::uint32_t w, std::uint32_t h,
              ChromaLayout layout, YuvRange range) {
    Frame frame = Frame::new_frame(w, h);
    yuv_to_rgb(planes, layout, range, frame);
    return frame;
}

// Walks a's bytes, so callers pass frames of equal size. The result is the largest absolute
// difference over every channel of every pixel.
int max_difference(const Frame& a, const Frame& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i)
        worst = std::max(worst, std::abs(int{a.data[i]} - int{b.data[i]}));
    return worst;
}

// Odd sizes round chroma up. 4:2:0 halves both sides (5x3 gives 3x2), 4:2:2 halves only the width
// (3x3), 4:4:4 keeps 5x3 and Mono has no chroma. The total is luma plus two chroma planes.
TEST(YuvPicture, PlaneSizesRoundChromaUp) {
    struct Case {
        ChromaLayout layout;
        std::uint32_t w, h, cw, ch;
    };
    for (const Case& c :
         {Case{ChromaLayout::C420, 5, 3, 3, 2}, Case{ChromaLayout::C422, 5, 3, 3, 3},
          Case{ChromaLayout::C444, 5, 3, 5, 3}, Case{ChromaLayout::Mono, 5, 3, 0, 0},
          Case{ChromaLayout::C420, 1280, 720, 640, 360}}) {
        const PlaneSizes sizes = plane_sizes(c.w, c.h, c.layout);
        EXPECT_EQ(sizes.chroma_width, c.cw);
        EXPECT_EQ(sizes.chroma_height, c.ch);
        EXPECT_EQ(sizes.total_bytes(), std::size_t{c.w} * c.h + 2u * c.cw * c.ch);
    }
}

// Black, white and grey land exactly on their RGB values in every layout and both ranges; a
// saturated BT.601 red comes back red (the matrix is BT.601, not BT.709, which gives G = 23).
TEST(YuvPicture, DecodesBt601InBothRanges) {
    struct Case {
        YuvRange range;
        std::uint8_t y, cb, cr;
        Rgb rgb;
    };
    // Limited range stretches Y 16..235 to 0..255, while full range uses Y as is. Chroma 128 is
    // neutral, so full-range Y 128 stays grey 128.
    const Case cases[] = {
        {YuvRange::Limited, 16, 128, 128, {0, 0, 0}},
        {YuvRange::Limited, 235, 128, 128, {255, 255, 255}},
        {YuvRange::Full, 0, 128, 128, {0, 0, 0}},
        {YuvRange::Full, 255, 128, 128, {255, 255, 255}},
        {YuvRange::Full, 128, 128, 128, {128, 128, 128}},
    };
    // Mono planes carry no chroma, so the cb and cr values of each case never reach it.
    for (const ChromaLayout layout :
         {ChromaLayout::C420, ChromaLayout::C422, ChromaLayout::C444, ChromaLayout::Mono}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(layout) << " y=" << int(c.y));
            const Frame frame =
                decoded(planes_of(7, 5, layout, c.y, c.cb, c.cr), 7, 5, layout, c.range);
            // The corners (0,0) and (6,4) are the first and last pixels of the odd 7x5 picture.
            // The last one reads the rounded-up final chroma row and column.
            EXPECT_EQ(frame.get_pixel(0, 0), c.rgb);
            EXPECT_EQ(frame.get_pixel(6, 4), c.rgb);
        }
    }
    const Frame red = decoded(planes_of(4, 4, ChromaLayout::C420, 81, 90, 240), 4, 4,
                              ChromaLayout::C420, YuvRange::Limited);
    // The pixel (1,1) lies inside the 4x4 picture. The bounds of 250 and 3 leave a few levels of
    // slack for rounding in the matrix.
    const Rgb pixel = red.get_pixel(1, 1);
    EXPECT_GE(pixel[0], 250);
    EXPECT_LE(pixel[1], 3);
    EXPECT_LE(pixel[2], 3);
}

TEST(YuvPicture, EncodesLimitedRangeAndRoundTripsClosely) {
    const Frame white = test::filled_frame(6, 4, {255, 255, 255});
    // One scratch buffer is reused across every call in this test.
    ByteBuffer scratch;
    for (const ChromaLayout layout : {ChromaLayout::C420, ChromaLayout::C444}) {
        std::vector<std::uint8_t> planes(plane_sizes(6, 4, layout).total_bytes());
        rgb_to_yuv(white, layout, planes, scratch);
        // front() is the first luma byte and back() is the last Cr byte. White must therefore give
        // the top of limited luma, 235, and neutral chroma, 128.
        EXPECT_EQ(planes.front(), 235);
        EXPECT_EQ(planes.back(), 128);
    }
    // Full-resolution chroma: what is lost is the quantisation of limited-range 8-bit samples.
    const Frame source = random_frame(65, 33, 7u);
    // The 65x33 size is odd on both sides. A random frame with seed 7 makes the error bound of 6
    // levels cover many colours.
    std::vector<std::uint8_t> planes(plane_sizes(65, 33, ChromaLayout::C444).total_bytes());
    rgb_to_yuv(source, ChromaLayout::C444, planes, scratch);
    const Frame back = decoded(planes, 65, 33, ChromaLayout::C444, YuvRange::Limited);
    EXPECT_LE(max_difference(source, back), 6);
}

// The processor-specific rows of libyuv give the same bytes as its plain C rows, so footage and
// streams come out the same on every machine.
TEST(YuvPicture, ProcessorRowsMatchPlainRows) {
    // Outputs are collected in a fixed order, so index i names the same conversion in both runs.
    // That gives 2 encodes, 1 YUYV and 8 decodes (4 layouts by 2 ranges), 11 in all.
    auto all_conversions = [](const Frame& source) {
        std::vector<std::vector<std::uint8_t>> out;
        ByteBuffer scratch;
        for (const ChromaLayout layout : {ChromaLayout::C420, ChromaLayout::C444}) {
            std::vector<std::uint8_t> planes(
                plane_sizes(source.width, source.height, layout).total_bytes());
            rgb_to_yuv(source, layout, planes, scratch);
            out.push_back(planes);
        }
        // YUYV packs two pixels into 4 bytes, so the width rounds up to even: 67 pixels give 34 *
        // 4 = 136 bytes per row.
        std::vector<std::uint8_t> yuyv(((source.width + 1) / 2) * 4 * source.height);
        rgb_to_yuyv(source, yuyv, scratch);
        out.push_back(yuyv);
        // Decoding: the source bytes read as planes of every layout and both ranges.
        for (const ChromaLayout layout :
             {ChromaLayout::C420, ChromaLayout::C422, ChromaLayout::C444, ChromaLayout::Mono}) {
            for (const YuvRange range : {YuvRange::Limited, YuvRange::Full}) {
                Frame frame = Frame::new_frame(source.width, source.height);
                // The RGB bytes are read as YUV planes, giving arbitrary input to every decoder.
                yuv_to_rgb(std::span<const std::uint8_t>(source.data.data(), source.data.size()),
                           layout, range, frame);
                out.emplace_back(frame.data.begin(), frame.data.end());
            }
        }
        return out;
    };
    // Sizes 67x35 and 1x1 make row lengths that do not fill whole vector steps. Seeding with w + h
    // gives each size different bytes.
    for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{67u, 35u}, std::pair{1u, 1u}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const Frame source = random_frame(w, h, w + h);
        use_plain_yuv_rows(true);
        const auto plain = all_conversions(source);
        // The plain run comes first and the switch is left at false, so later code uses the
        // processor rows.
        use_plain_yuv_rows(false);
        const auto fast = all_conversions(source);
        ASSERT_EQ(plain.size(), fast.size());
        for (std::size_t i = 0; i < plain.size(); ++i)
            EXPECT_TRUE(plain[i] == fast[i]) << "conversion " << i;
    }
}

}  // namespace
}  // namespace cinlume
