#include "image/large_blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "image/frame.hpp"

namespace cinlume {
namespace {

// Every size, from one huge page through a canvas-sized frame to a block that ends a byte into its
// last huge page, starts on a huge-page boundary (so each 2 MB of it can be one page), comes
// zeroed, and is all writable.
TEST(LargeBlocks, StartOnHugePagesZeroedAndWritable) {
    for (const std::size_t size : {LARGE_BLOCK_MIN_BYTES, std::size_t{1280} * 720 * 3,
                                   std::size_t{3} * LARGE_BLOCK_MIN_BYTES + 1}) {
        std::uint8_t* block = allocate_large_block(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % LARGE_BLOCK_MIN_BYTES, 0u) << size;
        EXPECT_TRUE(std::all_of(block, block + size, [](std::uint8_t b) { return b == 0; }));
        std::memset(block, 0xA5, size);
        free_large_block(block, size);
    }
}

// A canvas-sized frame is such a block: the pool hands out what the system gave it.
TEST(LargeBlocks, FramesOfCanvasSizeAreLargeBlocks) {
    const Frame frame = Frame::new_frame_for_overwrite(1280, 720);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frame.data.data()) % LARGE_BLOCK_MIN_BYTES, 0u);
}

}  // namespace
}  // namespace cinlume
