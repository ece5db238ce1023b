/*
 * Checks the frame and snapshot writers against real files in a temporary directory: PPM names and
 * headers, the byte layout of recorded frames, PNG and JPEG snapshots, their error values and
 * message prefixes, and the tally that limits how many lost frames are reported by name. PNG files
 * are decoded with libpng so snapshot pixels can be compared with the source frame byte for byte.
 * Each fixture test gets a fresh directory, so listings and existence checks see only what that
 * test wrote.
 */
#include "main/writers.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "main/command_line.hpp"
#include "temp_dir.hpp"
#include "writers_test_support.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::pattern_frame;
using test::read_file;

constexpr std::string_view PREFIX = "Failed to save snapshot PNG: ";

// Dimensions plus tightly packed RGB pixels, three bytes each.
struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

// Decodes with libpng, as RGB; empty on failure.
std::optional<DecodedPng> decode_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE for the RGB format gives width × height × 3 bytes; the stride of 0 passed
    // below means rows are packed.
    DecodedPng decoded{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

class Writers : public testing::Test {
  protected:
    test::TempDir dir_{"cinlume_writers"};
    const fs::path root_ = dir_.path();
};

// Six digits is a minimum width: larger numbers, up to the largest 64-bit value, print in full.
TEST(PpmNames, PaddedToSixDigitsAtLeast) {
    EXPECT_EQ(ppm_file_name(1), "frame_000001.ppm");
    EXPECT_EQ(ppm_file_name(42), "frame_000042.ppm");
    EXPECT_EQ(ppm_file_name(999999), "frame_999999.ppm");
    EXPECT_EQ(ppm_file_name(1234567), "frame_1234567.ppm");
    EXPECT_EQ(ppm_file_name(18446744073709551615u), "frame_18446744073709551615.ppm");
    EXPECT_EQ(ppm_header(1280, 720), "P6\n1280 720\n255\n");
    // "P6\n1280 720\n255\n" is 2 + 1 + 8 + 1 + 3 + 1 = 16 bytes.
    EXPECT_EQ(ppm_header(1280, 720).size(), 16u);
}

TEST_F(Writers, PpmFileIsHeaderThenPixels) {
    const Frame frame = pattern_frame(1280, 720);
    const FrameRecorder recorder(root_);
    ASSERT_TRUE(recorder.write_frame(frame, 1));
    const std::string bytes = read_file(root_ / "frame_000001.ppm");
    // 16 header bytes plus 1280 × 720 × 3.
    ASSERT_EQ(bytes.size(), 2'764'816u);
    EXPECT_EQ(bytes.substr(0, 16), "P6\n1280 720\n255\n");
    EXPECT_TRUE(std::equal(frame.data.begin(), frame.data.end(),
                           reinterpret_cast<const std::uint8_t*>(bytes.data()) + 16));
}

// A larger existing file must be truncated: 100,000 bytes before, 11 + 8 × 4 × 3 = 107 after.
TEST_F(Writers, PpmReplacesAnExistingFile) {
    const fs::path target = root_ / "frame_1234567.ppm";
    std::ofstream(target, std::ios::binary) << std::string(100'000, 'x');
    const Frame frame = pattern_frame(8, 4);
    ASSERT_TRUE(FrameRecorder(root_).write_frame(frame, 1234567));
    const std::string bytes = read_file(target);
    EXPECT_EQ(bytes.size(), 11u + 8u * 4u * 3u);
    EXPECT_EQ(bytes.substr(0, 11), "P6\n8 4\n255\n");
}

TEST_F(Writers, PpmErrorCarriesTheSystemText) {
    // The recorder does not create its directory, so writing into a missing one fails with the
    // ENOENT text.
    const auto written = FrameRecorder(root_ / "missing").write_frame(pattern_frame(2, 2), 1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(),
              std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(Writers, FileWriteErrorsAreReported) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // The bytes fit the stream's buffer, so the failure shows only at the flush.
    const std::vector<std::uint8_t> bytes(100, 1);
    // write_file must report the error raised when its buffer is flushed.
    const auto written = write_file("/dev/full", bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(),
              std::make_error_code(std::errc::no_space_on_device).message());
}

TEST_F(Writers, PngSnapshotDecodesToTheSamePixels) {
    const Frame frame = pattern_frame(37, 23);
    // Upper-case extension, inside a directory that does not exist yet.
    const fs::path path = root_ / "shots" / "deep" / "shot.PNG";
    ASSERT_TRUE(save_snapshot(frame, path));
    const auto decoded = decode_png(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 37u);
    EXPECT_EQ(decoded->height, 23u);
    EXPECT_TRUE(
        std::equal(decoded->rgb.begin(), decoded->rgb.end(), frame.data.begin(), frame.data.end()));

    // Replaced on a second save.
    const Frame other = pattern_frame(5, 3);
    ASSERT_TRUE(save_snapshot(other, path));
    EXPECT_EQ(decode_png(path)->width, 5u);
}

// Ten bytes fall short of the 48 a 4×4 frame needs; the result is all black, and even the nonzero
// first byte does not appear.
TEST_F(Writers, ShortPixelDataGivesABlackImage) {
    Frame frame = pattern_frame(4, 4);
    frame.data = ByteBuffer(10);
    frame.data[0] = 200;
    ASSERT_TRUE(save_snapshot(frame, root_ / "black.png"));
    const auto decoded = decode_png(root_ / "black.png");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgb, std::vector<std::uint8_t>(4 * 4 * 3, 0));
}

TEST_F(Writers, JpegSnapshot) {
    const Frame frame = pattern_frame(64, 48);
    // Both spellings, in either case, select JPEG; only the start and end markers are checked.
    for (const char* name : {"shot.jpg", "shot.JPEG"}) {
        ASSERT_TRUE(save_snapshot(frame, root_ / name)) << name;
        const std::string bytes = read_file(root_ / name);
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");          // start of image
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");  // end of image
    }
}

TEST_F(Writers, EncoderErrorsReturnInsteadOfExiting) {
    // libjpeg and libpng both refuse an empty image; the error must come back as a value.
    const auto jpeg = encode_jpeg(0, 0, {});
    ASSERT_FALSE(jpeg);
    EXPECT_FALSE(jpeg.error().message().empty());
    const auto png = encode_png(0, 0, {});
    ASSERT_FALSE(png);
    EXPECT_FALSE(png.error().message().empty());

    // A default Frame has no pixels, so the JPEG path fails and its error carries the JPEG prefix.
    const auto saved = save_snapshot(Frame{}, root_ / "empty.jpg");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message().starts_with("Failed to save snapshot JPEG: "))
        << saved.error().message();
}

// Any name without a PNG or JPEG extension fails with the PNG prefix plus a reason, and no file is
// created.
TEST_F(Writers, UnknownFormatsFailWithThePrefix) {
    const Frame frame = pattern_frame(4, 4);
    // "dir.png/" has an empty file name, although its parent's name ends in .png.
    for (const char* name : {"shot.bmp", "shot", "shot.png.txt", "dir.png/"}) {
        SCOPED_TRACE(name);
        const auto saved = save_snapshot(frame, root_ / name);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().message().starts_with(PREFIX)) << saved.error().message();
        EXPECT_GT(saved.error().message().size(), PREFIX.size());
    }
    EXPECT_FALSE(fs::exists(root_ / "shot.bmp"));
    EXPECT_FALSE(fs::exists(root_ / "shot"));
}

// A directory standing at the snapshot path is a file error and gets the prefix; a failure
// creating the parent directories is reported as the path and the system's text only.
TEST_F(Writers, SnapshotFileErrorsHaveThePrefixDirectoryErrorsDoNot) {
    const Frame frame = pattern_frame(4, 4);
    fs::create_directory(root_ / "taken.png");
    const auto into_dir = save_snapshot(frame, root_ / "taken.png");
    ASSERT_FALSE(into_dir);
    const std::string& message = into_dir.error().message();
    EXPECT_TRUE(message.starts_with(PREFIX)) << message;
    EXPECT_GT(message.size(), PREFIX.size());

    std::ofstream(root_ / "file.txt") << "x";
    const fs::path parent = root_ / "file.txt" / "sub";
    const auto below_file = save_snapshot(frame, parent / "shot.png");
    ASSERT_FALSE(below_file);
    // The directory and the system's text for its creation, without the prefix.
    std::error_code ec;
    fs::create_directories(parent, ec);
    ASSERT_TRUE(ec);
    EXPECT_EQ(below_file.error().message(), parent.string() + ": " + ec.message());
}

// The first three losses each return a named line, the fourth returns the note that only counting
// follows, and later ones return an empty string; the summary is empty until a frame is lost.
TEST(RecordingTally, ReportsTheFirstLossesThenCounts) {
    RecordingTally tally;
    EXPECT_EQ(tally.summary(), "");
    tally.frame_written();
    const Error full("No space left on device");
    // The path as the platform writes it ("out\\frame_000002.ppm" on Windows).
    const auto lost = [](std::size_t n) {
        return "❌ Failed to record frame " + path_to_utf8(fs::path("out") / ppm_file_name(n)) +
               ": No space left on device";
    };
    const std::vector<std::string> expected{
        lost(2), lost(3), lost(4), "❌ More frames could not be recorded; the summary counts them.",
        "",      "",
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(tally.frame_lost(fs::path("out") / ppm_file_name(i + 2), full), expected[i]);
    }
    EXPECT_EQ(tally.written(), 1u);
    EXPECT_EQ(tally.lost(), 6u);
    // One written and six lost make seven frames in all.
    EXPECT_EQ(tally.summary(), "❌ Recording incomplete: 1 of 7 frames recorded, 6 lost.\n");
}

// A path with no directory part is written to the current directory; the previous directory is
// restored before the assertions, so a failure cannot leave it changed.
TEST_F(Writers, BareFileNameGoesToTheWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    const auto saved = save_snapshot(pattern_frame(3, 3), "bare.png");
    fs::current_path(previous);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(fs::is_regular_file(root_ / "bare.png"));
}

}  // namespace
}  // namespace cinlume
