/*
 * Checks the YUV4MPEG2 stream-header parser and writer. Accepted headers must decode to exact
 * Y4mHeader values, defaults included. Rejected headers must fail with a message that names the
 * offending token. A written header must parse back to the header it was made from.
 */
#include <gtest/gtest.h>

#include "yuv/y4m_format.hpp"

namespace cinlume {
namespace {

// Each case lists the fields in a different order or with different options, to show which
// defaults apply when a field is left out.
TEST(Y4mFormat, ReadsEverySupportedLayoutAndField) {
    struct Case {
        const char* line;
        Y4mHeader want;
    };
    // Fields may come in any order: the fourth case puts H before W. An unrecognised X field such
    // as XYSCSS is skipped rather than rejected, and W16384 sits exactly on the upper size limit.
    const Case cases[] = {
        // ffmpeg's own header: C420jpeg with its private siting field.
        {"YUV4MPEG2 W640 H360 F30:1 Ip A1:1 C420jpeg XYSCSS=420JPEG",
         {640, 360, ChromaLayout::C420, YuvRange::Limited, 30, 1}},
        // No C: 4:2:0; no F or F0:0: 25 fps; I? counts as progressive.
        {"YUV4MPEG2 W3 H2", {3, 2, ChromaLayout::C420, YuvRange::Limited, 25, 1}},
        {"YUV4MPEG2 W3 H2 F0:0 I?", {3, 2, ChromaLayout::C420, YuvRange::Limited, 25, 1}},
        {"YUV4MPEG2 H2 W3 C420mpeg2 F30000:1001",
         {3, 2, ChromaLayout::C420, YuvRange::Limited, 30000, 1001}},
        {"YUV4MPEG2 W3 H2 C420paldv", {3, 2, ChromaLayout::C420, YuvRange::Limited, 25, 1}},
        {"YUV4MPEG2 W3 H2 C420", {3, 2, ChromaLayout::C420, YuvRange::Limited, 25, 1}},
        {"YUV4MPEG2 W3 H2 C422 XCOLORRANGE=FULL",
         {3, 2, ChromaLayout::C422, YuvRange::Full, 25, 1}},
        {"YUV4MPEG2 W3 H2 C444 XCOLORRANGE=LIMITED",
         {3, 2, ChromaLayout::C444, YuvRange::Limited, 25, 1}},
        {"YUV4MPEG2 W16384 H1 Cmono", {16384, 1, ChromaLayout::Mono, YuvRange::Limited, 25, 1}},
    };
    // SCOPED_TRACE attaches the header line, so a failure inside the table shows which case it
    // came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto header = parse_y4m_header(c.line);
        // ASSERT stops the case before *header is read if the parse failed, and it streams the
        // parser's own reason.
        ASSERT_TRUE(header) << header.error().message();
        EXPECT_EQ(*header, c.want);
    }
}

TEST(Y4mFormat, SaysWhatIsWrong) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Each message begins with the whole rejected token. W0 and H16385 probe both ends of the 1 to
    // 16384 range. YUV4MPEG2X fails because the magic must be followed by a space. A depth suffix
    // (p10, 16) gets its own message, apart from an unknown layout.
    const Case cases[] = {
        {"P6 640 480", "not a YUV4MPEG2 stream (it must begin with \"YUV4MPEG2 \")"},
        {"YUV4MPEG2X W3 H2", "not a YUV4MPEG2 stream (it must begin with \"YUV4MPEG2 \")"},
        {"YUV4MPEG2 H2", "stream header has no frame width (W)"},
        {"YUV4MPEG2 W3", "stream header has no frame height (H)"},
        {"YUV4MPEG2 W0 H2", "W0: bad frame width (1 to 16384 pixels)"},
        {"YUV4MPEG2 W3 H16385", "H16385: bad frame height (1 to 16384 pixels)"},
        {"YUV4MPEG2 W3 Hx", "Hx: bad frame height (1 to 16384 pixels)"},
        {"YUV4MPEG2 W3 H2 F30", "F30: bad frame rate (expected F<num>:<den>)"},
        {"YUV4MPEG2 W3 H2 F30:0", "F30:0: bad frame rate (expected F<num>:<den>)"},
        {"YUV4MPEG2 W3 H2 It",
         "It: interlaced video is not supported (deinterlace first, e.g. ffmpeg -vf yadif)"},
        {"YUV4MPEG2 W3 H2 Im",
         "Im: interlaced video is not supported (deinterlace first, e.g. ffmpeg -vf yadif)"},
        {"YUV4MPEG2 W3 H2 C420p10",
         "C420p10: samples of more than 8 bits are not supported "
         "(convert to 8 bits, e.g. ffmpeg -pix_fmt yuv420p)"},
        {"YUV4MPEG2 W3 H2 Cmono16",
         "Cmono16: samples of more than 8 bits are not supported "
         "(convert to 8 bits, e.g. ffmpeg -pix_fmt yuv420p)"},
        {"YUV4MPEG2 W3 H2 C411",
         "C411: chroma layout not supported (420jpeg, 420mpeg2, "
         "420paldv, 422, 444 and mono are)"},
        {"YUV4MPEG2 W3 H2 C444alpha",
         "C444alpha: chroma layout not supported (420jpeg, "
         "420mpeg2, 420paldv, 422, 444 and mono are)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto header = parse_y4m_header(c.line);
        // ASSERT_FALSE stops the case before error() is read if the line wrongly parsed.
        ASSERT_FALSE(header);
        EXPECT_EQ(header.error().message(), c.message);
    }
}

TEST(Y4mFormat, WritesAHeaderItReadsBack) {
    // With this header, the writer adds progressive scan (Ip), a 1:1 pixel aspect, the name
    // C420jpeg for C420 and an explicit XCOLORRANGE field. The line ends with a newline.
    const Y4mHeader header{1280, 720, ChromaLayout::C420, YuvRange::Limited, 30000, 1001};
    const std::string line = y4m_header_line(header);
    // The size check that follows uses the largest width, height and frame-rate numbers,
    // 4294967295 each, so it bounds the longest line the writer can emit.
    EXPECT_EQ(line, "YUV4MPEG2 W1280 H720 F30000:1001 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n");
    // ffmpeg reads stream headers of up to 96 bytes.
    EXPECT_LE(y4m_header_line(
                  {3840, 2160, ChromaLayout::C444, YuvRange::Limited, 4294967295u, 4294967295u})
                  .size(),
              96u);
    // The trailing newline is cut off, so the parser gets the bare line as in the table cases. It
    // must give back exactly the header that was written.
    EXPECT_EQ(parse_y4m_header(std::string_view(line).substr(0, line.size() - 1)), header);
}

}  // namespace
}  // namespace cinlume
