#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "image/frame.hpp"

namespace cinlume {
namespace {

TEST(Frame, NewIsBlackWithZeroTimestamp) {
    const Frame f = Frame::new_frame(1280, 720);
    EXPECT_EQ(f.data.size(), 2764800u);
    EXPECT_EQ(f.timestamp_ms, 0u);
    for (std::uint8_t b : f.data)
        ASSERT_EQ(b, 0);

    const Frame empty = Frame::new_frame(0, 720);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_EQ(empty.height, 720u);
}

// A session drops and makes frames of the same size on every frame: the dropped buffer is what
// the next frame gets (no fresh pages to fault in), and a black frame made from it is black.
TEST(Frame, ReleasedBuffersAreReusedAndZeroedWhenAskedTo) {
    const std::uint8_t* first = nullptr;
    {
        Frame used = Frame::new_frame_for_overwrite(1280, 720);
        std::memset(used.data.data(), 0x5A, used.data.size());
        first = used.data.data();
    }
    Frame black = Frame::new_frame(1280, 720);
    EXPECT_EQ(black.data.data(), first);
    EXPECT_TRUE(std::all_of(black.data.begin(), black.data.end(), [](auto b) { return b == 0; }));

    // Another size never gets that block; both come back for their own sizes.
    const std::uint8_t* canvas = black.data.data();
    black = Frame{};
    Frame other = Frame::new_frame_for_overwrite(640, 360);
    EXPECT_NE(other.data.data(), canvas);
    const std::uint8_t* small = other.data.data();
    other = Frame{};
    EXPECT_EQ(Frame::new_frame_for_overwrite(1280, 720).data.data(), canvas);
    EXPECT_EQ(Frame::new_frame_for_overwrite(640, 360).data.data(), small);
}

// More frame sizes than the pool keeps: the oldest blocks go back to the system, and every frame
// made afterwards, new block or kept one, is still black.
TEST(Frame, BlocksPastWhatThePoolKeepsAreGivenBackAndNewOnesAreBlack) {
    for (int round = 0; round < 2; ++round) {
        std::vector<Frame> frames;
        for (std::uint32_t i = 0; i < 12; ++i) {
            frames.push_back(Frame::new_frame(1280 + 16 * i, 720));
            EXPECT_TRUE(std::all_of(frames.back().data.begin(), frames.back().data.end(),
                                    [](auto b) { return b == 0; }));
            std::memset(frames.back().data.data(), 0x5A, frames.back().data.size());
        }
    }
}

TEST(Frame, FromRgbChecksLengthAndCopies) {
    std::vector<std::uint8_t> short_buf(2764799, 7);
    auto bad = Frame::from_rgb(1280, 720, short_buf, 5);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(),
              "Invalid RGB buffer size: expected 2764800 bytes, got 2764799");

    std::vector<std::uint8_t> buf(2764800);
    std::iota(buf.begin(), buf.end(), 0);
    auto good = Frame::from_rgb(1280, 720, buf, 42);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->timestamp_ms, 42u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), good->data.begin(), good->data.end()));
    buf[0] = 99;  // the frame owns its own copy
    EXPECT_EQ(good->data[0], 0);
}

TEST(Frame, PixelHelpersAddressPackedRgb) {
    Frame f = Frame::new_frame(4, 2);
    EXPECT_EQ(f.pixel_index(0, 1), 12u);
    EXPECT_EQ(f.pixel_index(3, 1), 21u);
    for (std::size_t i = 0; i < f.data.size(); ++i)
        f.data[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(f.get_pixel(0, 0), (Rgb{0, 1, 2}));
    EXPECT_EQ(f.get_pixel(3, 1), (Rgb{21, 22, 23}));

    const ByteBuffer before = f.data.copy();
    f.set_pixel(2, 1, {200, 201, 202});
    EXPECT_EQ(f.get_pixel(2, 1), (Rgb{200, 201, 202}));
    for (std::size_t i = 0; i < f.data.size(); ++i) {
        if (i < 18 || i > 20) {
            EXPECT_EQ(f.data[i], before[i]) << i;
        }
    }
}

}  // namespace
}  // namespace cinlume
