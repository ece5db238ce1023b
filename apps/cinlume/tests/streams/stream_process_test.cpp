// The built program between real ffmpeg processes, as a user pipes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "files.hpp"
#include "footage/footage_source.hpp"
#include "run_cinlume.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

using test::ProcessResult;
using test::TempDir;

// Runs a bash script in `dir` with $CINLUME naming the built program.
ProcessResult bash(const TempDir& dir, const std::string& script) {
    // The path is pasted inside single quotes so that spaces in it survive. Each script gets a
    // 60-second limit and runs in the temporary directory.
    return test::run_process(
        {"/bin/bash", "-c", "CINLUME='" CINLUME_EXE "'\n" + script},
        {.cwd = dir.path(), .timeout = std::chrono::seconds{60}, .on_output = {}});
}

// A synthetic clip from ffmpeg: `frames` frames of its moving test picture.
std::string make_clip(const std::string& size, int frames, const std::string& pix_fmt,
                      const std::string& file, const std::string& extra = "") {
    // Ends with a newline so callers can append further script lines; `extra` goes before the
    // output options, for example "-strict -1" or a filter.
    return "ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
           std::to_string(frames) + " -pix_fmt " + pix_fmt + " " + extra + " -f yuv4mpegpipe -y " +
           file + "\n";
}

struct Difference {
    int max = 0;
    double mean = 0.0;
};
// Reads b at a's indices, so callers check first that both sizes are equal. An empty a gives max 0
// and mean 0.
Difference difference(const std::string& a, const std::string& b) {
    Difference d;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int diff =
            std::abs(int{static_cast<unsigned char>(a[i])} - int{static_cast<unsigned char>(b[i])});
        d.max = std::max(d.max, diff);
        sum += diff;
    }
    d.mean = a.empty() ? 0.0 : sum / static_cast<double>(a.size());
    return d;
}

TEST(StreamProcess, FfmpegToCinlumeToFfmpeg) {
    TempDir dir("cinlume_pipe");
    // PIPESTATUS reports the exit status of all three stages, and cinlume's standard error goes to
    // console.txt.
    const ProcessResult run = bash(dir, R"(
ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25 -frames:v 12 -pix_fmt yuv420p \
       -f yuv4mpegpipe - |
  "$CINLUME" --input - --y4m - 2>console.txt |
  ffmpeg -v error -i - -f framemd5 -
echo "status ${PIPESTATUS[*]}"
)");
    // framemd5 lines: stream, dts, pts, duration, size, md5. Canvas 1280x720 at 4:2:0.
    int frames = 0;
    std::size_t at = 0;
    // Each framemd5 line for stream 0 must report 1382400 bytes, which is 1280 × 720 × 1.5, the
    // size of a 4:2:0 frame of the canvas.
    while ((at = run.out.find("0,", at)) != std::string::npos) {
        EXPECT_NE(run.out.find("1382400", at), std::string::npos);
        ++frames;
        at = run.out.find('\n', at);
    }
    EXPECT_EQ(frames, 12) << run.out << run.err;
    EXPECT_NE(run.out.find("status 0 0 0"), std::string::npos) << run.out << run.err;
    // The run's standard error is empty because cinlume's went to the file and both ffmpeg stages
    // run with -v error.
    EXPECT_EQ(run.err, "");
    // Every console line went to standard error, the stream alone to standard output.
    const std::string console = test::read_file(dir.path() / "console.txt");
    EXPECT_NE(console.find("🎞️ Mode: Recorded Footage [standard input]"), std::string::npos);
    EXPECT_NE(console.find("🏁 End of footage after 12 frames. Done."), std::string::npos);
    EXPECT_NE(console.find("Total frames processed: 12"), std::string::npos);
}

// ffmpeg's decode of our stream, with the declared matrix (BT.601) and range (limited), against
// the canvases themselves (the PPM recording of the same run).
TEST(StreamProcess, FfmpegDecodesOurStreamToOurCanvas) {
    TempDir dir("cinlume_roundtrip");
    const int frames = 4;
    // The same clip is written at both chromas. --no-framing keeps the canvas at 640x360, so the
    // PPM recordings can be compared byte for byte with ffmpeg's decoded RGB.
    const ProcessResult run = bash(dir, make_clip("640x360", frames, "yuv420p", "clip.y4m") + R"(
for chroma in 420 444; do
  "$CINLUME" --input clip.y4m --no-framing --record-frames 4 -o rec --y4m out$chroma.y4m \
             --y4m-chroma $chroma > /dev/null || echo "cinlume failed"
  ffmpeg -v error -i out$chroma.y4m -vf scale=in_color_matrix=bt601:in_range=tv \
         -sws_flags bilinear+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgb24 -y out$chroma.rgb
done
)");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    std::string canvases;
    for (int k = 1; k <= frames; ++k) {
        // The pixels are the last 640 × 360 × 3 bytes of each PPM; taking them from the end skips
        // the header, whatever its length.
        const std::string ppm =
            test::read_file(dir.path() / "rec" / fmt::format("frame_{:06}.ppm", k));
        ASSERT_GT(ppm.size(), 640u * 360u * 3u);
        canvases += ppm.substr(ppm.size() - 640u * 360u * 3u);
    }
    const std::string full = test::read_file(dir.path() / "out444.rgb");
    const std::string half = test::read_file(dir.path() / "out420.rgb");
    ASSERT_EQ(full.size(), canvases.size());
    ASSERT_EQ(half.size(), canvases.size());
    const Difference d444 = difference(full, canvases);
    const Difference d420 = difference(half, canvases);
    std::printf("round trip: 4:4:4 max %d mean %.3f, 4:2:0 max %d mean %.3f\n", d444.max, d444.mean,
                d420.max, d420.mean);
    // 4:4:4 must match closely in every byte, while 4:2:0 is bounded only on average because
    // halved chroma spreads errors at colour edges.
    EXPECT_LE(d444.max, 3);
    EXPECT_LE(d444.mean, 1.0);
    EXPECT_LE(d420.mean, 3.0);
}

// What ffmpeg writes in each layout we read decodes to what ffmpeg itself decodes it to.
TEST(StreamProcess, ReadsWhatFfmpegWritesInEveryLayout) {
    TempDir dir("cinlume_layouts");
    // One ffmpeg writes every layout, one decodes them all (nearest-neighbour chroma, as ours).
    const char* const pix_fmts[] = {"yuv420p", "yuv422p", "yuv444p", "gray", "yuvj420p"};
    // One encoder writes every layout as separate outputs and one decoder reads them all, with
    // "-map k" sending input k to its own .rgb file. For example, map 0 writes clip_yuv420p.rgb.
    std::string encode = "ffmpeg -v error -f lavfi -i testsrc2=size=96x54:rate=25";
    std::string decode = "ffmpeg -v error";
    std::string decode_outputs;
    int index = 0;
    for (const char* pix_fmt : pix_fmts) {
        const std::string name = std::string("clip_") + pix_fmt;
        encode += fmt::format(" -frames:v 2 -pix_fmt {} -f yuv4mpegpipe -y {}.y4m", pix_fmt, name);
        decode += " -i " + name + ".y4m";
        decode_outputs += fmt::format(
            " -map {} -sws_flags neighbor+accurate_rnd+full_chroma_int "
            "-f rawvideo -pix_fmt rgb24 -y {}.rgb",
            index++, name);
    }
    const std::string script = encode + "\n" + decode + decode_outputs + "\n";
    const ProcessResult made = bash(dir, script);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    for (const char* pix_fmt : pix_fmts) {
        SCOPED_TRACE(pix_fmt);
        const std::string name = std::string("clip_") + pix_fmt;
        const auto clip = dir.path() / (name + ".y4m");
        // Given the file size, the source can count whole frames up front, which is why
        // total_frames is checked before any frame is read.
        FootageSource source(std::fopen(clip.c_str(), "rb"), true, "clip.y4m",
                             std::filesystem::file_size(clip));
        ASSERT_TRUE(source.start());
        EXPECT_EQ(source.total_frames(), 2u);
        std::string ours;
        // Reads until capture fails; at_end then tells a clean end of file apart from an error.
        for (;;) {
            auto frame = source.capture_frame();
            if (!frame)
                break;
            ours.append(frame->data.begin(), frame->data.end());
        }
        EXPECT_TRUE(source.at_end());
        const std::string theirs = test::read_file(dir.path() / (name + ".rgb"));
        ASSERT_EQ(ours.size(), theirs.size());
        const Difference d = difference(ours, theirs);
        std::printf("%s against ffmpeg: max %d mean %.3f\n", pix_fmt, d.max, d.mean);
        EXPECT_LE(d.max, 2);
    }
}

TEST(StreamProcess, RejectsWhatFfmpegWritesInOtherLayouts) {
    TempDir dir("cinlume_rejects");
    struct Case {
        std::string clip;
        const char* message;
    };
    const Case cases[] = {
        {make_clip("96x54", 1, "yuv420p10le", "clip.y4m", "-strict -1"),
         "Error: clip.y4m: C420p10: samples of more than 8 bits are not supported"},
        {make_clip("96x54", 1, "yuv411p", "clip.y4m"),
         "Error: clip.y4m: C411: chroma layout not supported"},
        {make_clip("96x54", 1, "yuv420p", "clip.y4m", "-vf setfield=tff"),
         "Error: clip.y4m: It: interlaced video is not supported"},
        {"printf 'P6\\n96 54\\n255\\n' > clip.y4m\n", "Error: clip.y4m: not a YUV4MPEG2 stream"},
        {"rm -f clip.y4m\n", "Error: Failed to open footage clip.y4m: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Every case rewrites or removes clip.y4m in the shared directory before cinlume reads it,
        // so no case sees an earlier case's file.
        const ProcessResult run = bash(dir, c.clip + "exec \"$CINLUME\" --input clip.y4m");
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Live Studio"), std::string::npos);
    }
}

TEST(StreamProcess, TruncatedLastFrameKeepsTheFramesBefore) {
    TempDir dir("cinlume_truncated");
    // Each 96x54 4:2:0 frame holds 96 × 54 × 1.5 = 7776 bytes. Cutting 1000 bytes leaves 6776 of
    // them in frame 5, as the message below reports.
    const ProcessResult run = bash(dir, make_clip("96x54", 5, "yuv420p", "full.y4m") + R"(
head -c -1000 full.y4m > clip.y4m
exec "$CINLUME" --input clip.y4m --no-framing --record-frames 100 -o rec
)");
    // Status 2 goes with the truncated fifth frame; the four whole frames before it are still
    // processed and recorded.
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find("⚠️ Frame processing error: clip.y4m: frame 5 at byte "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("is truncated: 6776 of 7776 bytes"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Total frames processed: 4"), std::string::npos);
    // A file's length is known: four whole frames, shown as progress on the status line.
    EXPECT_NE(run.out.find("🎞️ Footage: 96x54 4:2:0 at 25 fps, 4 frames\n"),
              std::string::npos);
    // The total of 4 comes from the file's length, so the status line reaches 4/4 at 100%.
    EXPECT_NE(run.out.find("| 4/4 100% 0:00 left "), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "rec" / "frame_000004.ppm"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "rec" / "frame_000005.ppm"));
}

TEST(StreamProcess, AReaderThatGoesAwayEndsTheSessionCleanly) {
    TempDir dir("cinlume_closed");
    // head closes the pipe after 100000 bytes, and PIPESTATUS[0] is cinlume's own status, not
    // head's.
    const ProcessResult run = bash(dir, R"(
"$CINLUME" --y4m - 2>console.txt | head -c 100000 > /dev/null
echo "status ${PIPESTATUS[0]}"
)");
    EXPECT_EQ(run.out, "status 2\n");
    const std::string console = test::read_file(dir.path() / "console.txt");
    EXPECT_NE(console.find("❌ Stream output stopped: standard output: the reading program "
                           "closed the stream"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("✅ Studio session closed. Total frames processed: "), std::string::npos);
}

// --realtime paces footage at its frame rate: frame k is not processed before k frame periods
// after the start, so 6 frames at 10 fps take at least 0.5 s. Only this lower bound is checked;
// how fast the unpaced run goes is a matter of the machine (the benchmarks measure it).
TEST(StreamProcess, RealtimeFootageTakesAtLeastItsPlayingTime) {
    TempDir dir("cinlume_realtime");
    const auto clip = dir.path() / "clip.y4m";
    {
        // A 16x16 clip at 10 fps whose six frames are each one flat byte value, 40·k. Every frame
        // holds 16 × 16 × 1.5 = 384 bytes.
        std::ofstream out(clip, std::ios::binary);
        out << "YUV4MPEG2 W16 H16 F10:1 Ip C420jpeg\n";
        for (int k = 0; k < 6; ++k)
            out << "FRAME\n" << std::string(16 * 16 * 3 / 2, static_cast<char>(40 * k));
    }
    for (const bool realtime : {false, true}) {
        SCOPED_TRACE(realtime ? "realtime" : "as fast as possible");
        std::vector<std::string> args{"--input", clip.string(), "--no-framing"};
        if (realtime)
            args.emplace_back("--realtime");
        const auto started = std::chrono::steady_clock::now();
        // The time measured includes the process's start and end, so it can only add to the paced
        // time.
        const ProcessResult run = test::run_cinlume(
            args, {.cwd = dir.path(), .timeout = std::chrono::seconds{60}, .on_output = {}});
        const auto elapsed = std::chrono::steady_clock::now() - started;
        std::printf("%s: %.3f s\n", realtime ? "realtime" : "unpaced",
                    std::chrono::duration<double>(elapsed).count());
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_NE(run.out.find("🏁 End of footage after 6 frames. Done."), std::string::npos);
        // The last frame, k = 5, may not run before 5 periods of 0.1 s have passed. The bound
        // allows 5 ms below that 0.5 s.
        if (realtime) {
            EXPECT_GE(elapsed, std::chrono::milliseconds{500 - 5});
        }
    }
}

}  // namespace
}  // namespace cinlume
