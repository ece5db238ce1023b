// Golden output of the whole offline chain: a short generated clip read as footage, processed,
// and written as a stream. Nothing here depends on the clock or the machine, so the digests are
// the same on Linux and under Wine. When a deliberate change alters the picture, look at the
// new frames before updating a digest.
#include <gtest/gtest.h>

#include <memory>

#include "footage/footage_source.hpp"
#include "footage_clip.hpp"
#include "pipeline/video_pipeline.hpp"
#include "streams/y4m_writer.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

using test::file_sha256;
using test::open_file;
using test::write_clip;

// Every frame of the clip through the chain into a stream of `layout`; the frame count.
int process_clip(const std::filesystem::path& clip, const std::filesystem::path& out,
                 const PipelineSettings& settings, ChromaLayout layout) {
    auto source = std::make_unique<FootageSource>(open_file(clip, "rb"), true, "clip",
                                                  std::filesystem::file_size(clip));
    FootageSource* footage = source.get();
    VideoPipeline pipeline(settings, std::move(source));
    EXPECT_TRUE(pipeline.start());
    Y4mWriter writer(open_file(out, "wb"), true, "out", layout, footage->header().rate_num,
                     footage->header().rate_den);
    int frames = 0;
    for (;;) {
        Result<ProcessedFrame> processed = pipeline.process_frame();
        if (!processed)
            break;
        EXPECT_TRUE(writer.write_frame(processed->canvas));
        ++frames;
    }
    EXPECT_TRUE(footage->at_end());
    return frames;
}

TEST(FootageChain, GoldenStreamsOfAGeneratedClip) {
    test::TempDir dir("cinlume_chain");
    const auto clip = dir.path() / "clip.y4m";
    write_clip(clip, 8);
    EXPECT_EQ(file_sha256(clip),
              "765c0ff5a1135308d55d7cea2a0f14a72d600948b29ed3a1264a20e9b7394e7e");

    const auto framed = dir.path() / "framed.y4m";
    EXPECT_EQ(process_clip(clip, framed, PipelineSettings{}, ChromaLayout::C420), 8);
    EXPECT_EQ(file_sha256(framed), test::FRAMED_CLIP_SHA256);

    PipelineSettings unframed;
    unframed.auto_framing = false;
    unframed.lut_preset = LutPreset::FilmPunch;
    const auto full = dir.path() / "unframed.y4m";
    EXPECT_EQ(process_clip(clip, full, unframed, ChromaLayout::C444), 8);
    EXPECT_EQ(file_sha256(full),
              "ebcbaf41265ad36a6e38ebc3110a0540f2e728d31dd7cef3cb1c66c4d5adf0b1");
}

}  // namespace
}  // namespace cinlume
