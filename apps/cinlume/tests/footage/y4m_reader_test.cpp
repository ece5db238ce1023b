/*
 * Tests FootageSource reading YUV4MPEG2 files, and the helpers footage_timestamp_ms and
 * y4m_frame_count. FootageFile writes raw bytes to a temporary file, and each source() call opens
 * a new handle at byte 0, passing the file's size. Each test calls start, then capture_frame until
 * it fails. The failure is either the end of footage, where at_end turns true, or a message naming
 * the file, frame number and byte offset.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "footage/footage_source.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

// A 4x2 4:2:0 stream: 8 luma and 2 + 2 chroma bytes per frame.
const std::string HEADER = "YUV4MPEG2 W4 H2 F30000:1001 Ip A1:1 C420jpeg\n";
// 6 bytes of "FRAME\n" plus 12 plane bytes make 18 per frame. HEADER is 45 bytes, so the second
// frame starts at byte 63. These bytes decode to white (255, 255, 255), as the first test checks.
const std::string FRAME = "FRAME\n" + std::string(8, '\xeb') + std::string(4, '\x80');

class FootageFile {
  public:
    explicit FootageFile(const std::string& bytes) : path_(dir_.path() / "clip.y4m") {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before a source opens the file.
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    // A source that owns the opened file, told the file's length.
    FootageSource source() const {
        return FootageSource(std::fopen(path_.string().c_str(), "rb"), true, "clip.y4m",
                             std::filesystem::file_size(path_));
    }

  private:
    // Declared before path_, so it is constructed first and path_'s initialiser can use
    // dir_.path().
    test::TempDir dir_{"cinlume_footage"};
    std::filesystem::path path_;
};

TEST(FootageSource, DeliversEveryFrameThenEndsCleanly) {
    // The third frame's header carries a parameter after FRAME ("Ixyz"), which is accepted; the
    // file holds 3 frames.
    const FootageFile file(HEADER + FRAME + FRAME + "FRAME Ixyz\n" + FRAME.substr(6));
    FootageSource source = file.source();
    ASSERT_TRUE(source.start());
    EXPECT_EQ(source.total_frames(), 3u);
    EXPECT_EQ(source.resolution(), (std::pair<std::uint32_t, std::uint32_t>{4, 2}));
    // 29.97 fps: 0, 33.37, 66.73 ms, truncated to whole milliseconds.
    for (const std::uint64_t stamp : {0u, 33u, 66u}) {
        auto frame = source.capture_frame();
        ASSERT_TRUE(frame) << frame.error().message();
        EXPECT_EQ(frame->timestamp_ms, stamp);
        EXPECT_EQ(frame->get_pixel(3, 1), (Rgb{255, 255, 255}));
    }
    // at_end becomes true only once a read past the last frame fails.
    EXPECT_FALSE(source.at_end());
    const auto after = source.capture_frame();
    ASSERT_FALSE(after);
    EXPECT_TRUE(source.at_end());
    EXPECT_EQ(after.error().message(), "clip.y4m: end of footage");
}

// Each row gives the bytes, the number of frames delivered before the failure, and the expected
// message. In the truncated row, FRAME.substr(0, 10) leaves "FRAME\n" and 4 of the 12 plane bytes.
TEST(FootageSource, NamesWhatIsWrongAndWhere) {
    struct Case {
        std::string bytes;
        int good_frames;
        std::string message;
    };
    const Case cases[] = {
        {"", 0, "clip.y4m: empty stream (no YUV4MPEG2 header)"},
        {"\x89PNG\r\n", 0, "clip.y4m: not a YUV4MPEG2 stream (it must begin with \"YUV4MPEG2 \")"},
        {"YUV4MPEG2 W4 H2", 0, "clip.y4m: stream header at byte 0 ends without a line break"},
        {"YUV4MPEG2 W4 H2 It\n", 0,
         "clip.y4m: It: interlaced video is not supported (deinterlace first, e.g. ffmpeg -vf "
         "yadif)"},
        {std::string(2000, 'Y'), 0, "clip.y4m: stream header at byte 0 is longer than 1024 bytes"},
        // A truncated last frame: the frames before it are delivered.
        {HEADER + FRAME + FRAME.substr(0, 10), 1,
         "clip.y4m: frame 2 at byte 63 is truncated: 4 of 12 bytes"},
        {HEADER + FRAME + "FRAM", 1,
         "clip.y4m: frame 2 header at byte 63 ends without a line break"},
        {HEADER + FRAME + "FRAMES\n", 1, "clip.y4m: frame 2 at byte 63 does not begin with FRAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const FootageFile file(c.bytes);
        FootageSource source = file.source();
        Result<void> started = source.start();
        int frames = 0;
        std::string message;
        // A failure in start means no frame is read, so frames stays 0.
        if (!started) {
            message = started.error().message();
        } else {
            for (;;) {
                auto frame = source.capture_frame();
                if (!frame) {
                    message = frame.error().message();
                    break;
                }
                ++frames;
            }
            // A malformed or truncated stream is not the end of footage, so at_end stays false.
            EXPECT_FALSE(source.at_end());
        }
        EXPECT_EQ(frames, c.good_frames);
        EXPECT_EQ(message, c.message);
    }
}

// Timestamps are index × 1000 × den / num, truncated. Index 1 at 30/1 gives 33, and 3000 at
// 30000/1001 gives 100100. 1 at 1/4294967295 gives a value beyond 32 bits. Index ~0 at 1/1 gives
// ~0 rather than a wrapped value.
TEST(FootageSource, CaptureTimesAreExactFramePeriods) {
    struct Case {
        std::uint64_t index;
        std::uint32_t num, den;
        std::uint64_t ms;
    };
    for (const Case& c : {Case{0, 30, 1, 0}, Case{1, 30, 1, 33}, Case{3, 30, 1, 100},
                          Case{3000, 30000, 1001, 100100}, Case{1, 1, 4294967295u, 4294967295000u},
                          Case{~0ull, 1, 1, ~0ull}}) {
        EXPECT_EQ(footage_timestamp_ms(c.index, c.num, c.den), c.ms) << c.index;
    }
    Y4mHeader header;
    header.width = 4;
    header.height = 2;
    // 18-byte frames after "FRAME\n": 3 whole frames in 45 + 3 * 18 + 5 bytes.
    EXPECT_EQ(y4m_frame_count(header, 45, 45 + 3 * 18 + 5), 3u);
    EXPECT_EQ(y4m_frame_count(header, 45, 40), 0u);
}

}  // namespace
}  // namespace cinlume
