// The element as a user meets it: gst-launch-1.0 pipelines and gst-inspect-1.0, against the
// program's own output.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"
#include "files.hpp"
#include "footage/footage_clip.hpp"
#include "gst_test_env.hpp"
#include "run_cinlume.hpp"
#include "temp_dir.hpp"
#include "yuv/y4m_format.hpp"

namespace cinlume {
namespace {

// gst-launch-1.0 (the fixture points it at the built plugin) with a pipeline description, its
// elements and properties one argument each.
test::ProcessResult gst_launch(std::vector<std::string> pipeline) {
    pipeline.insert(pipeline.begin(), {CINLUME_GST_LAUNCH, "-q"});
    return test::run_process(pipeline);
}

class GstLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef CINLUME_SANITIZED
        GTEST_SKIP() << "gst-launch-1.0 is not built with the sanitizers and cannot load the "
                        "sanitized plugin (the harness tests run the element here instead)";
#endif
        test::use_built_plugin();
    }
    test::TempDir dir{"cinlume_gst"};
};

std::string report(const test::ProcessResult& r) {
    return "exit " + std::to_string(r.exit_status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

TEST_F(GstLaunch, TestSourceThroughTheElement) {
    const auto r = gst_launch({"videotestsrc", "num-buffers=5", "!", "cinlume", "!", "fakesink"});
    EXPECT_EQ(r.exit_status, 0) << report(r);
}

// Each layout in and out, with framing (a 1280x720 canvas) and without (the input's size).
TEST_F(GstLaunch, EveryLayoutInAndOut) {
    struct Case {
        const char* in;
        const char* out;
        const char* framing;
        const char* out_size;
    };
    const Case cases[] = {
        {"RGB", "RGB", "true", "width=1280,height=720"},
        {"I420", "I420", "true", "width=1280,height=720"},
        {"Y42B", "Y444", "false", "width=322,height=182"},
        {"Y444", "NV12", "false", "width=322,height=182"},
        {"NV12", "YUY2", "true", "width=1280,height=720"},
        {"YUY2", "I420", "false", "width=322,height=182"},
    };
    for (const Case& c : cases) {
        const auto r = gst_launch({"videotestsrc", "num-buffers=3", "pattern=smpte", "!",
                                   std::string("video/x-raw,width=322,height=182,format=") + c.in,
                                   "!", "cinlume", std::string("framing=") + c.framing, "!",
                                   std::string("video/x-raw,format=") + c.out + "," + c.out_size,
                                   "!", "fakesink"});
        EXPECT_EQ(r.exit_status, 0) << c.in << " to " << c.out << "\n" << report(r);
    }
}

// A YUV4MPEG2 file's header line and the frames after it.
struct Y4mFile {
    std::string header_line;
    Y4mHeader header;
    std::string frames;
};
Y4mFile read_y4m(const std::filesystem::path& path) {
    const std::string bytes = test::read_file(path);
    const std::size_t end = bytes.find('\n');
    Y4mFile f;
    if (end == std::string::npos)
        return f;
    f.header_line = bytes.substr(0, end);
    const auto header = parse_y4m_header(f.header_line);
    EXPECT_TRUE(header.has_value()) << path << ": " << f.header_line;
    if (header)
        f.header = *header;
    f.frames = bytes.substr(end + 1);
    return f;
}

// A y4m clip through `cinlume` and y4menc gives the frames `cinlume --input --y4m` writes, byte
// for byte, with the same settings. The headers differ only in how they say the same thing:
// y4menc writes its fields in another order and leaves the colour range out (which a reader
// takes as limited, the range the program declares), so they are compared as read.
TEST_F(GstLaunch, Y4mThroughTheElementEqualsTheProgramsStream) {
    const auto clip = dir.path() / "clip.y4m";
    test::write_clip(clip, 12);
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> properties;
    };
    const Case cases[] = {
        {{}, {}},
        {{"--lut", "film", "--gaze", "0.5", "--framing-motion", "responsive", "--framing-zoom",
          "2"},
         {"look=film", "gaze-strength=0.5", "framing-motion=responsive", "framing-zoom=2"}},
        {{"--no-framing", "--no-gaze", "--lut", "none"},
         {"framing=false", "gaze=false", "look=none"}},
    };
    for (const Case& c : cases) {
        const auto program_out = dir.path() / "program.y4m";
        const auto element_out = dir.path() / "element.y4m";
        std::vector<std::string> args{"--input", clip.string(), "--y4m", program_out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto ran = test::run_cinlume(args);
        ASSERT_EQ(ran.exit_status, 0) << report(ran);

        std::vector<std::string> pipeline{
            "filesrc", "location=" + clip.string(), "!", "y4mdec", "!", "cinlume"};
        pipeline.insert(pipeline.end(), c.properties.begin(), c.properties.end());
        pipeline.insert(pipeline.end(),
                        {"!", "y4menc", "!", "filesink", "location=" + element_out.string()});
        const auto launched = gst_launch(pipeline);
        ASSERT_EQ(launched.exit_status, 0) << report(launched);

        const Y4mFile program = read_y4m(program_out);
        const Y4mFile element = read_y4m(element_out);
        SCOPED_TRACE(program.header_line + " / " + element.header_line);
        EXPECT_EQ(element.header, program.header);
        ASSERT_EQ(element.frames.size(), program.frames.size());
        EXPECT_TRUE(element.frames == program.frames);
        EXPECT_EQ(program.frames.size(), 12 * (6 + program.header.planes().total_bytes()));
    }
}

// gst-launch-1.0 checks each link's caps as it builds the pipeline: a layout the element does
// not take, upstream or downstream, stops it there, naming the element and the caps.
TEST_F(GstLaunch, ALayoutTheElementDoesNotTakeFailsNamingIt) {
    const std::vector<std::string> pipelines[] = {
        {"videotestsrc", "num-buffers=1", "!", "video/x-raw,format=GRAY8", "!", "cinlume", "!",
         "fakesink"},
        {"videotestsrc", "num-buffers=1", "!", "cinlume", "!", "video/x-raw,format=BGRx", "!",
         "fakesink"},
    };
    for (const auto& pipeline : pipelines) {
        const auto r = gst_launch(pipeline);
        EXPECT_NE(r.exit_status, 0) << report(r);
        const std::string said = r.out + r.err;
        EXPECT_NE(said.find("cinlume0 can't handle caps video/x-raw, format=(string)"),
                  std::string::npos)
            << report(r);
    }
}

TEST_F(GstLaunch, AnUnreadableLutFileFailsNamingIt) {
    const auto missing = (dir.path() / "missing.cube").string();
    const auto r = gst_launch(
        {"videotestsrc", "num-buffers=1", "!", "cinlume", "lut-file=" + missing, "!", "fakesink"});
    EXPECT_NE(r.exit_status, 0) << report(r);
    EXPECT_NE((r.out + r.err).find("missing.cube"), std::string::npos) << report(r);
}

TEST_F(GstLaunch, InspectListsEveryPropertyWithItsDescriptionAndRange) {
    const auto r = test::run_process({CINLUME_GST_INSPECT, "cinlume"});
    ASSERT_EQ(r.exit_status, 0) << report(r);
    struct Listed {
        std::string_view name;
        std::string_view description;
        std::string_view range;  // empty: none shown
    };
    const Listed listed[] = {
        {"look", "3D LUT look the canvas is graded with", "(4): none"},
        {"lut-file", "A 3D LUT .cube file to grade with", ""},
        {"gaze", "Teleprompter eye contact correction", ""},
        {"gaze-strength", "Strength of the eye contact correction", "Range:"},
        {"framing", "AI Cameraman auto-framing", ""},
        {"framing-zoom", "Auto-framing closeness", "Range:"},
        {"framing-face", "Frame so the face fills", "Range:"},
        {"framing-motion", "Auto-framing movement", "(2): responsive"},
        {"framing-speed", "Share of the way to a new shot", "Range:"},
        {"framing-dead-zone", "Face movement ignored", "Range:"},
        {"framing-undistorted", "Auto-framing as a true zoom", ""},
        {"framing-wide-after", "Return to the full frame", "Range:"},
        {"face-detector", "Face detector", "(1): cascade"},
        {"face-model", "Cascade model", ""},
        {"skin", "Skin smoothing", ""},
        {"relight", "Key light", ""},
    };
    for (const Listed& p : listed) {
        const std::size_t at = r.out.find("\n  " + std::string(p.name) + " ");
        ASSERT_NE(at, std::string::npos) << p.name << "\n" << r.out;
        // A property's block runs to the next blank line.
        const std::size_t end = r.out.find("\n\n", at + 1);
        const std::string block = r.out.substr(at, end - at);
        EXPECT_NE(block.find(p.description), std::string::npos) << block;
        EXPECT_NE(block.find("changeable in NULL, READY, PAUSED or PLAYING state"),
                  std::string::npos)
            << block;
        if (!p.range.empty()) {
            EXPECT_NE(block.find(p.range), std::string::npos) << block;
        }
    }
    // The strength's range and default, in gst-inspect's column layout.
    EXPECT_TRUE(std::regex_search(
        r.out,
        std::regex(R"(gaze-strength[^\n]*\n[^\n]*\n *Float\. Range: +0 - +1 Default: +0\.85)")))
        << r.out;
}

}  // namespace
}  // namespace cinlume
