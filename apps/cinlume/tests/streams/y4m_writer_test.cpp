/*
 * Checks the YUV4MPEG2 writer on real files. The stream header is written once, then each frame as
 * a FRAME line followed by its planes. A frame whose size differs from the first one is refused,
 * and the writer stays refused afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "files.hpp"
#include "scenes.hpp"
#include "streams/y4m_writer.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

TEST(Y4mWriter, HeaderOnceThenBareFrameLinesAndPlanes) {
    test::TempDir dir("cinlume_y4m");
    const auto path = dir.path() / "out.y4m";
    struct Case {
        ChromaLayout layout;
        const char* header;
        std::size_t frame_bytes;
    };
    for (const Case& c :
         {Case{ChromaLayout::C420, "YUV4MPEG2 W5 H3 F30:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n",
               15 + 2 * 6},
          Case{ChromaLayout::C444, "YUV4MPEG2 W5 H3 F30:1 Ip A1:1 C444 XCOLORRANGE=LIMITED\n",
               3 * 15}}) {
        {
            // The inner block ends the writer before the file is read back.
            Y4mWriter writer(std::fopen(path.string().c_str(), "wb"), true, "out.y4m", c.layout, 30,
                             1);
            for (int k = 0; k < 2; ++k)
                ASSERT_TRUE(writer.write_frame(test::filled_frame(5, 3, {255, 255, 255})));
            EXPECT_EQ(writer.frames_written(), 2u);
        }
        // White in limited range is luma 235 (0xeb) with neutral chroma 128 (0x80). At 5x3 there
        // are 15 luma bytes, then 2 * 6 chroma bytes for 4:2:0 or 2 * 15 for 4:4:4.
        const std::string frame =
            "FRAME\n" + std::string(15, '\xeb') + std::string(c.frame_bytes - 15, '\x80');
        EXPECT_EQ(test::read_file(path), c.header + frame + frame);
    }
}

TEST(Y4mWriter, RefusesAFrameOfAnotherSize) {
    test::TempDir dir("cinlume_y4m");
    Y4mWriter writer(std::fopen((dir.path() / "out.y4m").string().c_str(), "wb"), true, "out.y4m",
                     ChromaLayout::C420, 30, 1);
    ASSERT_TRUE(writer.write_frame(test::filled_frame(4, 2, {0, 0, 0})));
    // The first frame fixes the stream at 4x2, so the 2x2 frame is refused.
    const auto refused = writer.write_frame(test::filled_frame(2, 2, {0, 0, 0}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "out.y4m: frame size changed from 4x2 to 2x2");
    // Once refused, the writer also turns down a frame of the original size.
    EXPECT_FALSE(writer.write_frame(test::filled_frame(4, 2, {0, 0, 0})));
}

}  // namespace
}  // namespace cinlume
