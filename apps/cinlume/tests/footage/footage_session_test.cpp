// Footage through the program, as a user runs it offline. POSIX only.
#include <gtest/gtest.h>

#include <string>

#include "footage_clip.hpp"
#include "run_cinlume.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

// The program writes its stream on a thread of its own while it makes the next canvas: the
// bytes are the chain's all the same.
TEST(FootageSession, TheProgramsStreamIsTheChainsGoldenStream) {
    test::TempDir dir("cinlume_offline");
    const auto clip = dir.path() / "clip.y4m";
    test::write_clip(clip, 8);
    const auto out = dir.path() / "framed.y4m";
    const test::ProcessResult run = test::run_cinlume(
        {"--input", clip.string(), "--y4m", out.string(), "-o", (dir.path() / "rec").string()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("🏁 End of footage after 8 frames. Done."), std::string::npos);
    EXPECT_EQ(test::file_sha256(out), test::FRAMED_CLIP_SHA256);
}

// A write that fails on the writer's thread still ends the session as a stream failure, with
// the summary: reported with a later frame, or at the end when it was the last.
TEST(FootageSession, AStreamThatCannotBeWrittenEndsTheSession) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    test::TempDir dir("cinlume_offline_full");
    for (const int frames : {1, 8}) {
        SCOPED_TRACE(frames);
        const auto clip = dir.path() / "clip.y4m";
        test::write_clip(clip, frames);
        const test::ProcessResult run = test::run_cinlume(
            {"--input", clip.string(), "--y4m", "/dev/full", "-o", (dir.path() / "rec").string()});
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_NE(run.err.find("\n\n❌ Stream output stopped: /dev/full: "), std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find("✅ Studio session closed. Total frames processed: "),
                  std::string::npos)
            << run.out;
    }
}

}  // namespace
}  // namespace cinlume
