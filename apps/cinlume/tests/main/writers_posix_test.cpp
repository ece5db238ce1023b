// Writers on a full disk, made with a file-size limit (POSIX only).
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "main/writers.hpp"
#include "temp_dir.hpp"
#include "writers_test_support.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::pattern_frame;
using test::read_file;

// While it lives, no file of this process may grow past `bytes`: writes beyond fail with EFBIG
// ("File too large") as they would on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    // The current limits are kept so the destructor can restore them. Only the soft limit changes
    // and the hard limit stays, so raising it again afterwards is allowed.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Ignoring SIGXFSZ makes a write past the limit return an error rather than end the test
        // process.
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previous_handler_);
    }
    // A copy would restore the limits and handler a second time.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    sighandler_t previous_handler_ = SIG_DFL;
};

// The system's text for EFBIG, which the writers pass through in their messages.
const std::string TOO_LARGE = std::make_error_code(std::errc::file_too_large).message();

class WritersOnAFullDisk : public testing::Test {
  protected:
    test::TempDir dir_{"cinlume_writers"};
    const fs::path root_ = dir_.path();
};

// For each format an existing snapshot is replaced under a 4096-byte limit; the old file must stay
// byte for byte and no other file may appear beside it.
TEST_F(WritersOnAFullDisk, FailedSnapshotLeavesTheOldFileAndNothingElse) {
    // Noise compresses badly, so its PNG and JPEG files outgrow the limit below.
    Frame noise = pattern_frame(256, 256);
    // A linear congruential step, taking the high byte of each state as the pixel byte.
    std::uint32_t state = 1;
    for (std::uint8_t& byte : noise.data) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    struct Case {
        const char* name;
        const char* prefix;
    };
    for (const Case c : {Case{"shot.png", "Failed to save snapshot PNG: "},
                         Case{"shot.JPG", "Failed to save snapshot JPEG: "}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root_ / (std::string("in_") + c.name);
        fs::create_directory(dir);
        const fs::path path = dir / c.name;
        ASSERT_TRUE(save_snapshot(pattern_frame(4, 4), path));
        const std::string before = read_file(path);
        {
            const FileSizeLimit full(4096);
            const auto replaced = save_snapshot(noise, path);
            ASSERT_FALSE(replaced);
            EXPECT_EQ(replaced.error().message(),
                      std::string(c.prefix) + path.string() + ": " + TOO_LARGE);
            // Creating a new file fails as well; the listing after the block shows that no new.png
            // is left.
            const auto created = save_snapshot(noise, dir / "new.png");
            ASSERT_FALSE(created);
        }
        EXPECT_EQ(read_file(path), before);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{c.name});
    }
}

TEST_F(WritersOnAFullDisk, FailedFrameLeavesNoFileUnderItsName) {
    const FrameRecorder recorder(root_);
    const Frame frame = pattern_frame(64, 64);  // 12,302 bytes
    ASSERT_TRUE(recorder.write_frame(frame, 1));
    // Frame 3 fails on its name alone, after the size limit has been lifted.
    fs::create_directory(root_ / ppm_file_name(3));  // the name is taken by a directory
    {
        const FileSizeLimit full(4096);
        // Frame 2 exceeds 4096 bytes partway through; no partial file may remain under its name.
        const auto cut = recorder.write_frame(frame, 2);
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().message(), TOO_LARGE);
    }
    const auto taken = recorder.write_frame(frame, 3);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), std::make_error_code(std::errc::is_a_directory).message());
    // Only frame 1's file and the blocking directory remain.
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{ppm_file_name(1), ppm_file_name(3)}));
    EXPECT_EQ(fs::file_size(root_ / ppm_file_name(1)), 13u + 64u * 64u * 3u);
    // frame_path only joins the directory with the padded name; nothing is written.
    EXPECT_EQ(recorder.frame_path(7), root_ / "frame_000007.ppm");
}

}  // namespace
}  // namespace cinlume
