/*
 * Tests the .cube reader and writer by feeding text through parse_cube, files through
 * read_cube_file, and exports from cube_text back into Lut3d and VideoPipeline. The cases cover
 * entry order, the varied forms other tools write, rejections whose messages name the offending
 * line, and exact round trips to the same floats and graded bytes. They also check how
 * out-of-range components and a DOMAIN_MIN/DOMAIN_MAX pair change grading.
 */
#include "grading/cube_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "capture/virtual_camera.hpp"
#include "grading/lut3d.hpp"
#include "pipeline/video_pipeline.hpp"
#include "scenes.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

// Wraps the text in a string stream so parse_cube runs without touching the file system; its
// Result comes back unchanged.
Result<LutTable> parse(const std::string& text) {
    std::istringstream in(text);
    return parse_cube(in);
}

// The eight entries of a 2^3 table, red fastest as the file writes them.
const std::string CUBE2_ENTRIES = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

TEST(CubeFile, ReadsEntriesRedFastestIntoBlueFastestTable) {
    // Distinct entries: entry m of the file carries (m, m + 0.25, m + 0.5) / 8.
    std::string text = "LUT_3D_SIZE 2\n";
    // Every component differs, so a single entry placed at the wrong index makes the comparison
    // fail.
    for (int m = 0; m < 8; ++m)
        text += fmt::format("{} {} {}\n", m / 8.0, (m + 0.25) / 8.0, (m + 0.5) / 8.0);
    const auto table = parse(text);
    ASSERT_TRUE(table) << table.error().message();
    ASSERT_EQ(table->size, 2u);
    for (int m = 0; m < 8; ++m) {
        // The file runs red fastest, so m = r + 2g + 4b. The table runs blue fastest, at index (r
        // * 2 + g) * 2 + b. For example, file entry 1 (r 1, g 0, b 0) must land at table index 4.
        const int r = m % 2, g = (m / 2) % 2, b = m / 4;
        // fmt prints the shortest text of the double, and the float nearest to it is what the
        // reader must produce, since the comparison is exact.
        const std::array<float, 3> want{static_cast<float>(m / 8.0),
                                        static_cast<float>((m + 0.25) / 8.0),
                                        static_cast<float>((m + 0.5) / 8.0)};
        EXPECT_EQ(table->entries[(r * 2 + g) * 2 + b], want) << m;
    }
    // Without DOMAIN lines the domain reads as 0..1 on each axis.
    EXPECT_EQ(table->domain_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(table->domain_max, (std::array<float, 3>{1, 1, 1}));
}

// What files from other tools look like: BOM, CRLF, comments, blank lines, a title, a domain,
// numbers in several forms. Each case reads to the same 2^3 identity table.
TEST(CubeFile, AcceptsTheFormsToolsWrite) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each line break, including the one after every entry, becomes CR LF, and the title line is
    // covered as well.
    std::string crlf = "TITLE \"crlf\"\r\nLUT_3D_SIZE 2\r\n";
    for (char c : CUBE2_ENTRIES)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Every case has to read to the identity table. In the number-forms case, "0.e1" and ".0" read
    // as 0 and "10E-1" and "100e-2" read as 1, so its rows still match the plain entries.
    const Case cases[] = {
        {"plain", "LUT_3D_SIZE 2\n" + CUBE2_ENTRIES},
        {"bom", "\xEF\xBB\xBFLUT_3D_SIZE 2\n" + CUBE2_ENTRIES},
        {"crlf", crlf},
        {"comments and blanks",
         "# made by hand\n\nTITLE \"A look\"\n  # indented comment\nLUT_3D_SIZE 2\n\n"
         "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n" +
             CUBE2_ENTRIES + "# trailing comment\n\n"},
        {"number forms",
         "LUT_3D_SIZE\t2\n0.0 +0 -0\n1e0 0.e1 .0\n0 10E-1 0\n1.000000 1 0\n0 0 100e-2\n"
         "1 0 1\n0 1 1\n1 1 1\n"},
        {"no final line break",
         "LUT_3D_SIZE 2\n" + CUBE2_ENTRIES.substr(0, CUBE2_ENTRIES.size() - 1)},
    };
    // Only entries are compared, so titles, comments and an explicit 0..1 domain must leave the
    // table itself unchanged.
    const auto want = parse("LUT_3D_SIZE 2\n" + CUBE2_ENTRIES);
    ASSERT_TRUE(want);
    for (const Case& c : cases) {
        const auto table = parse(c.text);
        ASSERT_TRUE(table) << c.name << ": " << table.error().message();
        EXPECT_EQ(table->entries, want->entries) << c.name;
    }
}

TEST(CubeFile, RejectsNamingTheLine) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string head = "TITLE \"x\"\nLUT_3D_SIZE 2\n";
    const Case cases[] = {
        {"LUT_1D_SIZE 4\n0\n0.5\n1\n1\n",
         "line 1: LUT_1D_SIZE: this is a 1D LUT; only 3D LUTs (LUT_3D_SIZE) can grade"},
        {"LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0\n1\n" + CUBE2_ENTRIES,
         "line 1: LUT_1D_SIZE: a 1D shaper with a 3D cube is not supported; bake the shaper "
         "into a plain 3D LUT"},
        {"LUT_3D_SIZE 2\nLUT_1D_INPUT_RANGE 0 1\n",
         "line 2: LUT_1D_INPUT_RANGE: a 1D shaper with a 3D cube is not supported"},
        {"LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 4\n" + CUBE2_ENTRIES,
         "line 2: LUT_3D_INPUT_RANGE is not supported; write 'DOMAIN_MIN 0 0 0' and "
         "'DOMAIN_MAX 4 4 4' instead"},
        {head + "0 0 0\n1 0\n", "line 4: expected three numbers (R G B), found 2"},
        {head + "0 0 0 0\n", "line 3: expected three numbers (R G B), found 4"},
        {head + "0 0 0\n1 x 0\n", "line 4: 'x' is not a number"},
        {head + "0 0 0\nx 0 0\n", "line 4: 'x' is not a number"},
        {head + "nan 0 0\n", "line 3: 'nan' is not a number"},
        {head + "0 inf 0\n", "line 3: 'inf' is not a number"},
        {head + "0 0 0x1\n", "line 3: '0x1' is not a number"},
        {head + "0,5 0 0\n", "line 3: '0,5' is not a number"},
        {head + CUBE2_ENTRIES + "1 1 1\n", "line 11: more than the 8 entries of a 2^3 table"},
        {head + "0 0 0\n", "line 4: the file ends after 1 entries; a 2^3 table has 8"},
        {"# nothing\n", "line 2: the file ends without LUT_3D_SIZE"},
        {"", "line 1: the file ends without LUT_3D_SIZE"},
        {"0 0 0\n", "line 1: table data before LUT_3D_SIZE"},
        {"LUT_3D_SIZE 1\n", "line 1: LUT_3D_SIZE 1 is out of range (2 to 256)"},
        {"LUT_3D_SIZE 257\n", "line 1: LUT_3D_SIZE 257 is out of range (2 to 256)"},
        {"LUT_3D_SIZE 99999999999\n", "line 1: LUT_3D_SIZE 99999999999 is out of range"},
        {"LUT_3D_SIZE 17.0\n", "line 1: LUT_3D_SIZE needs one whole number from 2 to 256"},
        {"LUT_3D_SIZE\n", "line 1: LUT_3D_SIZE needs one whole number from 2 to 256"},
        {"LUT_3D_SIZE 2\nLUT_3D_SIZE 2\n", "line 2: a second LUT_3D_SIZE (the first is on line 1)"},
        {"TITLE \"a\"\nTITLE \"b\"\n", "line 2: a second TITLE"},
        {head + "DOMAIN_MIN 0 0.5 0\nDOMAIN_MAX 1 0.5 1\n" + CUBE2_ENTRIES,
         "line 4: the green domain is empty: DOMAIN_MIN 0.5 is not below DOMAIN_MAX 0.5"},
        {"DOMAIN_MIN 0 0 2\nLUT_3D_SIZE 2\n" + CUBE2_ENTRIES,
         "line 1: the blue domain is empty: DOMAIN_MIN 2 is not below DOMAIN_MAX 1"},
        {head + "DOMAIN_MIN 0 0\n", "line 3: DOMAIN_MIN needs three numbers (R G B), found 2"},
        {head + "DOMAIN_MAX 1 1 one\n", "line 3: 'one' is not a number"},
        {head + "LUT_IN_VIDEO_RANGE\n", "line 3: unknown keyword LUT_IN_VIDEO_RANGE"},
        {"lut_3d_size 2\n", "line 1: unknown keyword lut_3d_size"},
        {head + "0 0 0\nDOMAIN_MIN 0 0 0\n",
         "line 4: DOMAIN_MIN after the table data: keywords come before the first entry"},
    };
    // Each case has to fail, and its message has to start with the expected text.
    for (const Case& c : cases) {
        const auto table = parse(c.text);
        ASSERT_FALSE(table) << c.text;
        EXPECT_TRUE(table.error().message().starts_with(c.message))
            << "got: " << table.error().message() << "\nwant: " << c.message;
    }
}

// read_cube_file puts the path and ": " before both the open error and any parse error.
TEST(CubeFile, ReadFileErrorsStartWithThePath) {
    const test::TempDir dir("cinlume_cube");
    const auto missing = read_cube_file(dir.path() / "missing.cube");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              (dir.path() / "missing.cube").string() + ": No such file or directory");
    const auto bad_path = dir.path() / "bad.cube";
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // read.
    std::ofstream(bad_path) << "LUT_3D_SIZE 2\n0 0\n";
    const auto bad = read_cube_file(bad_path);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(),
              bad_path.string() + ": line 2: expected three numbers (R G B), found 2");
}

// Exported text reads back to the very same floats, so the look grades to the very same bytes.
TEST(CubeFile, ExportedLooksReadBackExactly) {
    // One random frame is graded by every preset, so any difference between the original and the
    // read-back table that reaches a byte shows up.
    const Frame frame = test::random_frame(97, 31, 7);
    for (LutPreset preset : {LutPreset::TealAndOrange, LutPreset::WarmStudio,
                             LutPreset::CleanMinimal, LutPreset::FilmPunch, LutPreset::None}) {
        const Lut3d look = Lut3d::build(preset);
        // cube_text writes each float as text that reads back to the same float, so the 17^3
        // entries compare exactly equal to the built table.
        const auto table = parse(cube_text(look, preset_name(preset)));
        ASSERT_TRUE(table) << table.error().message();
        ASSERT_EQ(table->size, 17u);
        EXPECT_EQ(table->entries, look.table()) << preset_name(preset);
        // The read-back table goes through from_table, and the bytes it grades must equal those
        // graded by the built preset.
        const Lut3d read_back = Lut3d::from_table(*table);
        Frame want = frame.copy();
        Frame got = frame.copy();
        look.apply(want);
        read_back.apply(got);
        EXPECT_EQ(got.data, want.data) << preset_name(preset);
    }
}

// The pipeline built with an exported look read back grades the canvas as the preset does, even
// when the preset word says none: the file's table wins.
TEST(CubeFile, PipelineWithReadBackExportGradesLikeThePreset) {
    // The export of TealAndOrange, read back, becomes the file settings' lut_table while their
    // lut_preset stays None.
    const auto table = parse(cube_text(Lut3d::build(LutPreset::TealAndOrange), "teal"));
    ASSERT_TRUE(table) << table.error().message();
    PipelineSettings preset;
    preset.lut_preset = LutPreset::TealAndOrange;
    PipelineSettings file;
    file.lut_preset = LutPreset::None;
    // A set lut_table takes precedence over lut_preset, so grading still runs even though the
    // preset says None.
    file.lut_table = std::make_shared<const LutTable>(*table);
    Frame want = test::presenter_frame(0.7f);
    Frame got = want.copy();
    VideoPipeline(preset, std::make_unique<VirtualCamera>(CANVAS_WIDTH, CANVAS_HEIGHT))
        .process_canvas(want, std::nullopt);
    VideoPipeline(file, std::make_unique<VirtualCamera>(CANVAS_WIDTH, CANVAS_HEIGHT))
        .process_canvas(got, std::nullopt);
    EXPECT_TRUE(got.data == want.data);
}

TEST(CubeFile, ExportedTextIsPlainCube) {
    const std::string text = cube_text(Lut3d::build(LutPreset::WarmStudio), "Warm");
    EXPECT_TRUE(
        text.starts_with("# Warm, 17 points per axis\nTITLE \"Warm\"\nLUT_3D_SIZE 17\n"
                         "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n"
                         // entry (0, 0, 0), then red index 1
                         // shortest text of the f32 0.0625f * 1.08f + 0.02f
                         "0.02 0.01 0\n0.087500006 0.01 0\n"))
        << text.substr(0, 200);
    // Five header lines plus one line for each of the 17^3 = 4913 entries.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5 + 4913);
}

// Out-of-range components are limited as the looks are; tiny and huge exponents read as the
// nearest float first.
TEST(CubeFile, ComponentsOutsideZeroToOneAreLimited) {
    // substr(12) drops the first two entries ("0 0 0\n1 0 0\n") and puts two out-of-range rows in
    // their place, keeping eight entries.
    const auto table =
        parse("LUT_3D_SIZE 2\n-0.5 1.5 1e60\n1e-60 0 -1e60\n" + CUBE2_ENTRIES.substr(12));
    ASSERT_TRUE(table) << table.error().message();
    const Lut3d lut = Lut3d::from_table(*table);
    // The components -0.5, 1.5 and 1e60 are each limited to 0..1, giving 0, 1, 1.
    EXPECT_EQ(lut.table()[0], (std::array<float, 3>{0.0f, 1.0f, 1.0f}));
    // File entry 1 sits at blue-fastest index 4. There 1e-60 reads as a float near zero and -1e60
    // is limited to 0, so the whole entry is 0, 0, 0.
    EXPECT_EQ(lut.table()[4], (std::array<float, 3>{0.0f, 0.0f, 0.0f}));  // red index 1
}

// The domain places a value x at (x - min) / (max - min): its offset matters, not only its scale.
TEST(CubeFile, DomainAppliesOffsetAndScale) {
    // DOMAIN lines may come before LUT_3D_SIZE.
    const auto table =
        parse("DOMAIN_MIN 0.25 0 0.5\nDOMAIN_MAX 0.75 0.5 1\nLUT_3D_SIZE 2\n" + CUBE2_ENTRIES);
    ASSERT_TRUE(table) << table.error().message();
    const Lut3d lut = Lut3d::from_table(*table);
    const float lo[] = {0.25f, 0.0f, 0.5f};
    const float hi[] = {0.75f, 0.5f, 1.0f};
    Frame frame = Frame::new_frame(256, 1);
    for (std::uint32_t x = 0; x < 256; ++x)
        frame.set_pixel(x, 0,
                        {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x),
                         static_cast<std::uint8_t>(x)});
    Frame reference = frame.copy();
    lut.apply(frame);
    // The applied kernel and lut_apply_reference must agree byte for byte before the values are
    // checked.
    lut_apply_reference(lut, reference.data);
    EXPECT_EQ(frame.data, reference.data);
    for (std::uint32_t x = 0; x < 256; ++x) {
        const Rgb got = frame.get_pixel(x, 0);
        for (int c = 0; c < 3; ++c) {
            // An identity 2^3 table gives back the grid position itself.
            const float v = std::min(static_cast<float>(x) * (1.0f / 255.0f), 1.0f);
            // t is where v falls within the domain, clamped to 0..1. Green at x = 200 gives v ≈
            // 0.784, and (0.784 - 0) / 0.5 clamps to 1. Blue at x = 100 gives v ≈ 0.392, below
            // 0.5, so t clamps to 0.
            const float t = std::clamp((v - lo[c]) / (hi[c] - lo[c]), 0.0f, 1.0f);
            // Stopping 0.00001 short of 1 keeps the position inside the last grid cell. The result
            // still rounds to 255, since 0.99999 * 255 ≈ 254.997.
            const float p = std::min(t, 1.0f - 0.00001f);
            EXPECT_EQ(got[c], static_cast<std::uint8_t>(std::round(p * 255.0f))) << x << " " << c;
        }
    }
    // Red at x = 64: (64/255 - 0.25) / 0.5 * 255 is about 0.5, which must come out as 1, so the
    // offset of 0.25 counts and not only the scale.
    EXPECT_EQ(frame.get_pixel(64, 0)[0], 1);     // just above 0.25
    EXPECT_EQ(frame.get_pixel(200, 0)[1], 255);  // beyond 0.5
    EXPECT_EQ(frame.get_pixel(100, 0)[2], 0);    // below 0.5
}

}  // namespace
}  // namespace cinlume
