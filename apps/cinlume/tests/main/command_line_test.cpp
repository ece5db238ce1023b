/*
 * Tests the command-line parser, which turns an argv-shaped list of strings into a CommandRequest
 * variant: ShowHelp, ListDevices, ShowVersion, RollBack, InstallUpdate, BadOption or Run, which
 * carries a filled StudioConfig. Three helpers sit in front of most tests: they prepend the
 * program name, call parse_command_line, and unwrap the Run config or the BadOption message. The
 * tests fix the precedence between requests, which values an option takes (the next element,
 * whatever it looks like), and that the last occurrence of an option wins. They also fix which
 * options ignore unreadable values and which report them, and the framing defaults that change
 * when the cascade detector is chosen. The standalone parsers are tested on their own: the
 * unsigned and float parsers, parse_lut_preset, usage_text and the UTF-8 path conversions.
 */
#include "main/command_line.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tracking/cascade_dir.hpp"

namespace cinlume {
namespace {

// Takes the tail by value so it can put the program name at the front. Tests then list only the
// real arguments, and the parser still gets a full argv-shaped list.
CommandRequest parse(std::vector<std::string> tail) {
    tail.insert(tail.begin(), "cinlume");
    return parse_command_line(tail);
}

// The message of a BadOption request; empty for any other request.
std::string bad_option(std::vector<std::string> tail) {
    const CommandRequest request = parse(std::move(tail));
    const auto* bad = std::get_if<BadOption>(&request);
    // Returning an empty string for any other request lets an expected message fail as a readable
    // string diff, not as a crash on a missing alternative.
    return bad != nullptr ? bad->message : std::string();
}

// Records a failure if the request is not Run but still returns a default StudioConfig. The later
// expectations then run and report, instead of std::get throwing bad_variant_access.
StudioConfig parse_run(std::vector<std::string> tail) {
    const CommandRequest request = parse(std::move(tail));
    EXPECT_TRUE(std::holds_alternative<cinlume::Run>(request));
    return std::holds_alternative<cinlume::Run>(request) ? std::get<cinlume::Run>(request).config
                                                         : StudioConfig{};
}

TEST(CommandLine, NoArgumentsGiveTheDefaults) {
    // An empty tail leaves every field at its default, so this test pins the values that the other
    // tests measure against.
    const StudioConfig config = parse_run({});
    EXPECT_TRUE(config.use_virtual_camera);
    EXPECT_EQ(config.camera_index, 0u);
    EXPECT_EQ(config.lut_preset, LutPreset::TealAndOrange);
    EXPECT_TRUE(config.auto_framing);
    EXPECT_TRUE(config.gaze_correction);
    // The comparison is exact, so the stored default must be the float 0.85f itself, the same
    // default the usage text shows for --gaze.
    EXPECT_EQ(config.gaze_strength, 0.85f);
    EXPECT_FALSE(config.snapshot_path);
    EXPECT_FALSE(config.record_frames);
    // The default output directory is a relative path, so it resolves against the working
    // directory.
    EXPECT_EQ(config.output_dir, std::filesystem::path("video_records"));
    EXPECT_FALSE(config.prefer_frame_rate);
}

// Help and devices are found by scanning the raw elements. Element 0 counts too, and so does an
// element that a value option would otherwise take as its value.
TEST(CommandLine, HelpAnywhereWinsThenDevices) {
    const std::vector<std::string> help_only_element0 = {"--help"};
    // The list has --help as its only element, with no program name in front, and it still gives
    // ShowHelp.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_command_line(help_only_element0)));
    const std::vector<std::string> h_element0 = {"-h", "--devices"};
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_command_line(h_element0)));
    // --snapshot would take --help as its path, but the help scan sees the element first.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"--snapshot", "--help"})));
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"--devices", "--camera", "-h"})));
    // The same holds for devices: --out does not hide --devices from the devices scan.
    EXPECT_TRUE(std::holds_alternative<ListDevices>(parse({"--out", "--devices"})));
    EXPECT_TRUE(std::holds_alternative<ListDevices>(parse({"--lut", "warm", "--devices"})));
    // Only exact elements count.
    EXPECT_TRUE(
        std::holds_alternative<cinlume::Run>(parse({"--HELP", "-help", "--devices=1", "help"})));
    // An empty tail, meaning only the program name, gives Run with the defaults.
    EXPECT_TRUE(std::holds_alternative<cinlume::Run>(parse({})));
    // A completely empty list, without even a program name, must also give Run rather than fail.
    EXPECT_TRUE(std::holds_alternative<cinlume::Run>(parse_command_line({})));
}

TEST(CommandLine, CameraAndVirtualShareOneSwitch) {
    struct Case {
        std::vector<std::string> args;
        bool virtual_camera;
        std::uint32_t index;
    };
    // The later of --camera/-c and --virtual/-v decides use_virtual_camera, and the index survives
    // a later -v. A camera value that cannot be read, is negative or overflows still selects the
    // physical camera, with index 0. A --camera with nothing after it changes nothing: the default
    // virtual camera stays, or the earlier "-c 3" stays. 4294967295 is the largest std::uint32_t
    // and is accepted; one more is rejected.
    const Case cases[] = {
        {{"--camera", "2"}, false, 2},
        {{"-c", "+3"}, false, 3},
        {{"--camera", "2", "-v"}, true, 2},
        {{"-v", "--camera", "2"}, false, 2},
        {{"--virtual", "-c", "5", "--virtual"}, true, 5},
        {{"--camera", "abc"}, false, 0},
        {{"--camera", "4294967296"}, false, 0},
        {{"--camera", "4294967295"}, false, 4294967295u},
        {{"--camera", "-1"}, false, 0},
        {{"--camera"}, true, 0},
        {{"-c", "3", "--camera"}, false, 3},
    };
    for (const Case& c : cases) {
        // Printing the argument list with each failure shows which case failed inside the loop.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const StudioConfig config = parse_run(c.args);
        EXPECT_EQ(config.use_virtual_camera, c.virtual_camera);
        EXPECT_EQ(config.camera_index, c.index);
    }
}

TEST(CommandLine, ValuesAreTakenWhateverTheyLookLike) {
    // Each value option takes the next element as its value, even one that starts with a dash. So
    // "-v" here is a snapshot path, not the virtual switch, and "--gaze" is the --lut word.
    const StudioConfig config = parse_run({"--out", "-x", "--snapshot", "-v", "--lut", "--gaze"});
    EXPECT_EQ(config.output_dir, std::filesystem::path("-x"));
    EXPECT_EQ(config.snapshot_path, std::filesystem::path("-v"));
    EXPECT_EQ(config.lut_preset, LutPreset::None);  // "--gaze" was the --lut value
    // --gaze was consumed as the --lut value, so the strength never got a value and keeps its
    // default.
    EXPECT_EQ(config.gaze_strength, 0.85f);
    // The config still uses the virtual camera because that is the default; the "-v" element was
    // taken as a path.
    EXPECT_TRUE(config.use_virtual_camera);

    // Joined forms, bundles and stray words are not options.
    const StudioConfig ignored = parse_run({"--out=clips", "-vc", "clips", "--no-framing=1"});
    // None of these elements is an option, and the result is still Run. Unknown elements are
    // dropped silently rather than reported, so the output directory and framing keep their
    // defaults.
    EXPECT_EQ(ignored.output_dir, std::filesystem::path("video_records"));
    EXPECT_TRUE(ignored.auto_framing);

    // -o and --out are the same option, so the later "b" replaces "a".
    const StudioConfig later = parse_run({"-o", "a", "--out", "b", "--snapshot", "s.png"});
    EXPECT_EQ(later.output_dir, std::filesystem::path("b"));
    EXPECT_EQ(later.snapshot_path, std::filesystem::path("s.png"));
}

TEST(CommandLine, SwitchesAndGaze) {
    // --gaze sets only the strength. It does not turn correction back on after --no-gaze, so the
    // order of these two does not matter.
    const StudioConfig config = parse_run({"--no-gaze", "--gaze", "0.5", "--no-framing"});
    EXPECT_FALSE(config.gaze_correction);
    EXPECT_FALSE(config.auto_framing);
    EXPECT_EQ(config.gaze_strength, 0.5f);
    // An unreadable --gaze value leaves the default strength.
    EXPECT_EQ(parse_run({"--gaze", "abc"}).gaze_strength, 0.85f);
    // The strength is stored as given, without clamping, for values both above 1 and below 0.
    EXPECT_EQ(parse_run({"--gaze", "1.5"}).gaze_strength, 1.5f);
    EXPECT_EQ(parse_run({"--gaze", "-2"}).gaze_strength, -2.0f);
    // The leading space makes " 1" unreadable. The strength then falls back to the default 0.85
    // rather than keeping the earlier 0.3.
    EXPECT_EQ(parse_run({"--gaze", "0.3", "--gaze", " 1"}).gaze_strength, 0.85f);
    // A switch, also as the value of a value option it is not.
    EXPECT_TRUE(parse_run({"-c", "1", "--prefer-fps"}).prefer_frame_rate);
    // --out consumes --prefer-fps as its directory, so the switch never takes effect.
    EXPECT_FALSE(parse_run({"--out", "--prefer-fps"}).prefer_frame_rate);
}

TEST(CommandLine, FootageAndStreams) {
    // Without these options there is no footage file, no real-time playback and no stream, and the
    // stream chroma defaults to 4:2:0.
    const StudioConfig none = parse_run({});
    EXPECT_FALSE(none.input_path);
    EXPECT_FALSE(none.realtime);
    EXPECT_FALSE(none.y4m_path);
    EXPECT_EQ(none.y4m_chroma, ChromaLayout::C420);

    // "-" is stored as the path itself. The usage text gives it as standard input for --input and
    // standard output for --y4m.
    const StudioConfig piped = parse_run({"--input", "-", "--y4m", "-", "--realtime"});
    EXPECT_EQ(piped.input_path, std::filesystem::path("-"));
    EXPECT_EQ(piped.y4m_path, std::filesystem::path("-"));
    EXPECT_TRUE(piped.realtime);
    // Values are taken whatever they look like; the last occurrence wins.
    EXPECT_EQ(parse_run({"--y4m", "--no-gaze"}).y4m_path, std::filesystem::path("--no-gaze"));
    EXPECT_EQ(parse_run({"--input", "a.y4m", "--input", "b.y4m"}).input_path,
              std::filesystem::path("b.y4m"));
    // --y4m-chroma takes only the words 420 and 444, and the later one wins.
    EXPECT_EQ(parse_run({"--y4m-chroma", "444"}).y4m_chroma, ChromaLayout::C444);
    EXPECT_EQ(parse_run({"--y4m-chroma", "444", "--y4m-chroma", "420"}).y4m_chroma,
              ChromaLayout::C420);
    for (const char* other : {"422", "4:4:4", ""}) {
        // Any other value, even an empty one, is a BadOption that quotes the value. An earlier
        // valid 444 does not prevent the error.
        EXPECT_EQ(bad_option({"--y4m-chroma", "444", "--y4m-chroma", other}),
                  fmt::format("Bad value '{}' for --y4m-chroma: it takes 420 or 444", other));
    }
    EXPECT_FALSE(none.v4l2_out);
    EXPECT_EQ(parse_run({"--v4l2-out", "/dev/video10"}).v4l2_out,
              std::filesystem::path("/dev/video10"));
    // The first --v4l2-out takes "-v" as a device path, and the second occurrence replaces it.
    EXPECT_EQ(parse_run({"--v4l2-out", "-v", "--v4l2-out", "/dev/video11"}).v4l2_out,
              std::filesystem::path("/dev/video11"));
    EXPECT_EQ(parse_run({"--v4l2-out", "--no-gaze"}).v4l2_out, std::filesystem::path("--no-gaze"));
    // --v4l2-out consumed --no-gaze, so gaze correction stays on.
    EXPECT_TRUE(parse_run({"--v4l2-out", "--no-gaze"}).gaze_correction);
    // As the last element an option misses its value; joined with "=" it is no option at all.
    EXPECT_EQ(bad_option({"--input"}),
              "--input needs a value: a YUV4MPEG2 file, or - for standard input");
    // "--y4m=out.y4m" is not recognised as an option. It is ignored without an error, and no
    // stream path is set.
    EXPECT_FALSE(parse_run({"--y4m=out.y4m"}).y4m_path);
    EXPECT_EQ(bad_option({"--v4l2-out"}),
              "--v4l2-out needs a value: a video device such as /dev/video10");
}

TEST(CommandLine, RecordFrames) {
    // The frame count is a std::optional: absent means no recording, while an explicit 0 is stored
    // as an engaged 0.
    EXPECT_EQ(parse_run({"--record-frames", "10"}).record_frames, 10u);
    // A single leading '+' is accepted, as parse_u32/parse_u64 allow below.
    EXPECT_EQ(parse_run({"--record-frames", "+7"}).record_frames, 7u);
    EXPECT_EQ(parse_run({"--record-frames", "0"}).record_frames, 0u);
    // An unreadable later value clears the earlier 10 back to "no recording" instead of keeping
    // it.
    EXPECT_FALSE(parse_run({"--record-frames", "10", "--record-frames", "x"}).record_frames);
    // Negative counts are unreadable, so the field stays empty.
    EXPECT_FALSE(parse_run({"--record-frames", "-3"}).record_frames);
    // A --record-frames with nothing after it changes nothing, so the earlier 10 remains. A
    // missing value and an unreadable value differ here.
    EXPECT_EQ(parse_run({"--record-frames", "10", "--record-frames"}).record_frames, 10u);
}

TEST(CommandLine, LutWords) {
    struct Case {
        std::string word;
        LutPreset preset;
    };
    // Words match without regard to case, and "Teal" is accepted as a short form of teal-orange.
    // Unknown words, the empty word and words with trailing spaces give LutPreset::None rather
    // than an error. Non-ASCII letters are not folded to ASCII, so "wÄrm" is not "warm".
    const Case cases[] = {
        {"teal-orange", LutPreset::TealAndOrange},
        {"Teal", LutPreset::TealAndOrange},
        {"TEAL-ORANGE", LutPreset::TealAndOrange},
        {"WARM", LutPreset::WarmStudio},
        {"minimal", LutPreset::CleanMinimal},
        {"Film", LutPreset::FilmPunch},
        {"none", LutPreset::None},
        {"sepia", LutPreset::None},
        {"", LutPreset::None},
        {"warm ", LutPreset::None},
        // U+0130 lowercases to "i" + U+0307, so the word stays unknown.
        {"M\u0130N\u0130MAL", LutPreset::None},
        {"w\u00c4rm", LutPreset::None},
        {"\xff\xfe", LutPreset::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parse_lut_preset(c.word), c.preset);
    }
    // The same word matching applies through the --lut option.
    EXPECT_EQ(parse_run({"--lut", "WARM"}).lut_preset, LutPreset::WarmStudio);
}

TEST(CommandLine, UnsignedParsers) {
    // Only decimal digits are accepted, with leading zeros allowed and at most one leading '+'.
    // Whitespace, '-' (even "-0"), hex prefixes, decimal points and trailing characters make the
    // result empty.
    EXPECT_EQ(parse_u32("0"), 0u);
    EXPECT_EQ(parse_u32("007"), 7u);
    EXPECT_EQ(parse_u32("+42"), 42u);
    // 4294967295 is the largest std::uint32_t. The next value, 4294967296, is rejected below
    // rather than wrapping to 0.
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    for (const char* bad : {"", "+", "-", "-0", "++1", "+-1", " 1", "1 ", "1a", "0x10", "1.0",
                            "4294967296", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_u32(bad));
    }
    // The same text fits a 64-bit result, so parse_u64 accepts it.
    EXPECT_EQ(parse_u64("4294967296"), 4294967296u);
    // This is one more than the largest std::uint64_t, so it is rejected. Even a number with more
    // digits than fit does not wrap.
    EXPECT_FALSE(parse_u64("18446744073709551616"));
    EXPECT_FALSE(parse_u64("-3"));
}

TEST(CommandLine, FloatParserAccepts) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        float value;
    };
    // The grammar accepts an optional sign, digits with an optional point on either side, an
    // optional signed exponent, and inf/infinity/nan in any case. Results round to the nearest
    // float. Exponents far past the float range still give infinity or zero without failing, and
    // leading zeros in the fraction shift the value before the exponent applies. 1e-45 rounds to
    // the smallest subnormal float, and "0e999999" stays 0.
    const Case cases[] = {
        {"1.5", 1.5f},
        {"-2", -2.0f},
        {"+0.5", 0.5f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"0.85", 0.85f},
        {"1e3", 1000.0f},
        {"1E-2", 0.01f},
        {"+1e+2", 100.0f},
        {"00001.25", 1.25f},
        {"inf", inf},
        {"+INF", inf},
        {"-Infinity", -inf},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        // Beyond the largest float by more than half a unit: rounds to infinity.
        {"3.40282357e38", inf},
        {"1e39", inf},
        {"-1e39", -inf},
        {"1e99999999999999999999", inf},
        {"0.0000000000000000000000000000000000000000001e82", inf},
        {"1e-45", std::numeric_limits<float>::denorm_min()},
        {"1e-50", 0.0f},
        {"123456789e-99999999999", 0.0f},
        {"0e999999", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<float> parsed = parse_f32(c.text);
        // ASSERT returns from the test on failure, so *parsed is never read from an empty
        // optional.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, c.value);
    }
    // Underflow to zero keeps the sign: "-1e-50" gives negative zero, which compares equal to 0.0f
    // and so needs std::signbit to check.
    EXPECT_TRUE(std::signbit(*parse_f32("-1e-50")));
    EXPECT_FALSE(std::signbit(*parse_f32("1e-50")));
    for (const char* nan_text : {"nan", "NaN", "-nan", "+NAN"}) {
        SCOPED_TRACE(nan_text);
        ASSERT_TRUE(parse_f32(nan_text));
        // NaN never compares equal to itself, so the result is checked with std::isnan instead of
        // EXPECT_EQ.
        EXPECT_TRUE(std::isnan(*parse_f32(nan_text)));
    }
}

TEST(CommandLine, FloatParserRejects) {
    // The whole text must be a number. This rejects whitespace anywhere, hex and hex-float forms,
    // NaN payloads, exponents without digits, repeated or mixed signs, more than one point, a
    // comma decimal, partial or over-long infinity words, type suffixes and digit separators.
    for (const char* bad :
         {"",        "+",         "-",     ".",      "abc",   " 1",          "1 ",
          "\t1",     "0x10",      "0x1p3", "nan(1)", "nan()", "1e",          "1e+",
          "e5",      "+-1",       "-+1",   "--1",    "++1",   "1.2.3",       "1,5",
          "infinit", "infinityy", "in",    "1f",     "1_000", "\xef\xbc\x91"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_f32(bad));
    }
}

// The first block of the usage text is the original option list, unchanged; later options
// follow it in a second block after a blank line.
TEST(CommandLine, FaceDetectorAndModel) {
    struct Case {
        std::vector<std::string> args;
        FaceDetectorKind kind;
        std::filesystem::path model;
    };
    // The expected default model is built from cascade_dir(). make_preferred turns its separators
    // into the platform's preferred form.
    const std::filesystem::path lbp =
        (cascade_dir() / "lbpcascades/lbpcascade_frontalface.xml").make_preferred();
    const std::filesystem::path haar =
        (cascade_dir() / "haarcascades/haarcascade_frontalface_alt2.xml").make_preferred();
    // The skin detector and the lbp model are the defaults. Detector names match without regard to
    // case, and the "haar" keyword chooses the alt2 Haar file. The later --face-detector wins. A
    // model that is not a keyword is stored as a file path, unchanged, even with a leading dash
    // and a space.
    const Case cases[] = {
        {{}, FaceDetectorKind::Skin, lbp},
        {{"--face-detector", "cascade"}, FaceDetectorKind::Cascade, lbp},
        {{"--face-detector", "CASCADE", "--face-model", "haar"}, FaceDetectorKind::Cascade, haar},
        {{"--face-detector", "cascade", "--face-detector", "skin"}, FaceDetectorKind::Skin, lbp},
        {{"--face-model", "-my model.xml"}, FaceDetectorKind::Skin, "-my model.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const StudioConfig config = parse_run(c.args);
        EXPECT_EQ(config.face_detector, c.kind);
        EXPECT_EQ(config.face_model, c.model);
        // pipeline_settings copies the detector and model from the config unchanged.
        EXPECT_EQ(pipeline_settings(config).face_detector, c.kind);
        EXPECT_EQ(pipeline_settings(config).face_model, c.model);
    }
    // An unknown name, an empty model and a missing value are errors.
    EXPECT_EQ(bad_option({"--face-detector", "dnn"}),
              "Bad value 'dnn' for --face-detector: it takes skin or cascade");
    EXPECT_EQ(bad_option({"--face-model", ""}),
              "Bad value '' for --face-model: it takes lbp, haar or an XML file");
    // A valid --face-model earlier in the list does not prevent the error for the --face-detector
    // that has nothing after it.
    EXPECT_EQ(bad_option({"--face-model", "lbp", "--face-detector"}),
              "--face-detector needs a value: skin or cascade");
}

TEST(CommandLine, UsageTextIsExact) {
    // The string literals below are joined by the compiler, so line breaks inside one option's
    // description are only source formatting. Any change in wording, spacing or the closing blank
    // line must be matched here.
    EXPECT_EQ(
        usage_text(),
        "Usage: cinlume [OPTIONS]\n"
        "\n"
        "Options:\n"
        "  --devices                List all available video camera devices\n"
        "  --camera <INDEX>, -c     Select physical camera hardware index\n"
        "  --virtual, -v            Use virtual camera simulator (default)\n"
        "  --lut <PRESET>           Set 3D LUT preset: teal-orange, warm, minimal, film, none\n"
        "  --gaze <0.0-1.0>         Set teleprompter eye contact correction strength "
        "(default: 0.85)\n"
        "  --no-framing             Disable AI Cameraman auto-framing\n"
        "  --no-gaze                Disable teleprompter gaze correction\n"
        "  --snapshot <FILE.png>    Save a processed snapshot image to disk\n"
        "  --record-frames <N>      Record N processed frames as lossless PPM sequence\n"
        "  --out <DIR>, -o <DIR>    Set output directory for recordings\n"
        "  -h, --help               Show this help message\n"
        "\n"
        "  --version                Show the program's version\n"
        "  --update <RECORD>        Install an update from a record (JSON file or URL), then exit\n"
        "  --live-update <RECORD>   Run the studio, installing an update in the background\n"
        "  --update-cacert <PEM>    Root certificates to trust for updates (default: system's)\n"
        "  --rollback               Put the previous build back in place, then exit\n"
        "  --prefer-fps             Open the camera's fastest 1280x720 mode, MJPEG included\n"
        "  --lut-file <FILE.cube>   Grade with a 3D LUT .cube file instead of the preset\n"
        "  --export-lut <FILE.cube> Write the selected preset as a 17^3 .cube file and exit\n"
        "  --input <FILE.y4m|->     Process recorded YUV4MPEG2 footage instead of a camera "
        "(- = stdin)\n"
        "  --realtime               Play footage at its own frame rate instead of as fast as "
        "possible\n"
        "  --y4m <FILE|->           Stream processed frames as YUV4MPEG2 (- = stdout, console "
        "to stderr)\n"
        "  --y4m-chroma <420|444>   Chroma subsampling of the --y4m stream (default: 420)\n"
        "  --v4l2-out </dev/videoN> Send processed frames to a v4l2loopback virtual camera "
        "(Linux)\n"
        "  --face-detector <NAME>   Face detector: skin (default) or cascade (real faces)\n"
        "  --face-model <MODEL>     Cascade model: lbp (default), haar or an XML file\n"
        "  --no-skin                Disable skin smoothing\n"
        "  --no-relight             Disable studio relighting\n"
        "  --control <[ADDR:]PORT>  Serve a control page with a live preview (127.0.0.1 unless "
        "ADDR)\n"
        "  --framing-zoom <FACTOR>  Auto-framing closeness, 0.5-2.4; larger is closer "
        "(default: 1.35)\n"
        "  --framing-face <SHARE>   Frame so the face fills SHARE of the picture height, "
        "0.21-1.0 (default: 0.5625)\n"
        "  --framing-motion <MODE>  Auto-framing movement: steady, standard (default), "
        "responsive\n"
        "  --framing-speed <0.01-1> Share of the way to a new shot covered per frame "
        "(default: 0.08)\n"
        "  --framing-dead-zone <D>  Face movement ignored before reframing, 0-1 "
        "(default: 0.035)\n"
        "  --framing-undistorted    Auto-framing as a true zoom: keep the picture's proportions\n"
        "  --framing-wide-after <S> Return to the full frame after S seconds without a face\n"
        "\n");
}

TEST(CommandLine, FramingOptions) {
    struct Case {
        std::vector<std::string> args;
        float zoom;
        float smoothing;
        float dead_zone;
        bool undistorted;
        std::optional<float> wide_after_s;
    };
    const float std_zoom = 1.35f;
    const float std_speed = 0.08f;
    const float std_dz = 0.035f;
    // --framing-speed is stored in framing.smoothing. The motion presets set speed and dead zone
    // together: steady gives 0.04 and 0.07, responsive gives 0.16 and 0.02, and standard gives the
    // defaults above. The range ends 0.01 and 1 are accepted, and a face share of 1 gives zoom 1 ×
    // 2.4 = 2.4. A wide-after time of 0 is kept as 0.
    const Case cases[] = {
        {{}, std_zoom, std_speed, std_dz, false, std::nullopt},
        {{"--framing-zoom", "2"}, 2.0f, std_speed, std_dz, false, std::nullopt},
        // The face's share of the height is zoom / 2.4: 0.5625 is the standard 1.35.
        {{"--framing-face", "0.5625"}, std_zoom, std_speed, std_dz, false, std::nullopt},
        // The later of zoom and face share wins.
        {{"--framing-face", "0.5", "--framing-zoom", "1"},
         1.0f,
         std_speed,
         std_dz,
         false,
         std::nullopt},
        {{"--framing-motion", "steady"}, std_zoom, 0.04f, 0.07f, false, std::nullopt},
        {{"--framing-motion", "RESPONSIVE"}, std_zoom, 0.16f, 0.02f, false, std::nullopt},
        // An explicit speed or dead zone wins over the preset, in either order.
        {{"--framing-speed", "0.2", "--framing-motion", "steady"},
         std_zoom,
         0.2f,
         0.07f,
         false,
         std::nullopt},
        {{"--framing-motion", "steady", "--framing-dead-zone", "0.01"},
         std_zoom,
         0.04f,
         0.01f,
         false,
         std::nullopt},
        {{"--framing-undistorted"}, std_zoom, std_speed, std_dz, true, std::nullopt},
        {{"--framing-wide-after", "3"}, std_zoom, std_speed, std_dz, false, 3.0f},
        {{"--framing-wide-after", "0"}, std_zoom, std_speed, std_dz, false, 0.0f},
        // Infinite seconds hold the face, as without the option.
        {{"--framing-wide-after", "3", "--framing-wide-after", "inf"},
         std_zoom,
         std_speed,
         std_dz,
         false,
         std::nullopt},
        {{"--framing-speed", "0.01"}, std_zoom, 0.01f, std_dz, false, std::nullopt},
        {{"--framing-dead-zone", "1"}, std_zoom, std_speed, 1.0f, false, std::nullopt},
        {{"--framing-face", "1"}, 2.4f, std_speed, std_dz, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const StudioConfig config = parse_run(c.args);
        EXPECT_EQ(config.framing.zoom, c.zoom);
        EXPECT_EQ(config.framing.smoothing, c.smoothing);
        EXPECT_EQ(config.framing.dead_zone, c.dead_zone);
        EXPECT_EQ(config.framing.undistorted, c.undistorted);
        EXPECT_EQ(config.framing.wide_after_s, c.wide_after_s);
        // The settings reach the stage chain unchanged.
        const PipelineSettings settings = pipeline_settings(config);
        EXPECT_EQ(settings.framing.zoom, c.zoom);
        EXPECT_EQ(settings.framing.smoothing, c.smoothing);
        EXPECT_EQ(settings.framing.dead_zone, c.dead_zone);
        EXPECT_EQ(settings.framing.undistorted, c.undistorted);
        EXPECT_EQ(settings.framing.wide_after_s, c.wide_after_s);
    }
}

// A framing value out of its range or unreadable, or a missing one, stops the program: each
// message names the option, the value and what it takes.
TEST(CommandLine, BadFramingValuesAreErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Range checks reject NaN and infinities as well as values out of range, and a value that
    // looks like an option is still taken and reported. The bounds are inclusive except as shown:
    // speed 0 fails below 0.01. The face-share range 0.21–1.0 maps through × 2.4 to zooms
    // 0.504–2.4, which lies inside the zoom range.
    const Case cases[] = {
        {{"--framing-zoom", "9"},
         "Bad value '9' for --framing-zoom: it takes a factor from 0.5 to 2.4"},
        {{"--framing-zoom", "-inf"},
         "Bad value '-inf' for --framing-zoom: it takes a factor from 0.5 to 2.4"},
        {{"--framing-zoom", "2", "--framing-zoom", "x"},
         "Bad value 'x' for --framing-zoom: it takes a factor from 0.5 to 2.4"},
        {{"--framing-zoom", "nan"},
         "Bad value 'nan' for --framing-zoom: it takes a factor from 0.5 to 2.4"},
        {{"--framing-zoom", "--framing-undistorted"},
         "Bad value '--framing-undistorted' for --framing-zoom: it takes a factor from 0.5 to 2.4"},
        {{"--framing-undistorted", "--framing-zoom"},
         "--framing-zoom needs a value: a factor from 0.5 to 2.4"},
        {{"--framing-face", "1.5"},
         "Bad value '1.5' for --framing-face: it takes a share of the picture height from 0.21 to "
         "1.0"},
        {{"--framing-face", "0.1"},
         "Bad value '0.1' for --framing-face: it takes a share of the picture height from 0.21 to "
         "1.0"},
        {{"--framing-motion", "steady", "--framing-motion", "jumpy"},
         "Bad value 'jumpy' for --framing-motion: it takes steady, standard or responsive"},
        {{"--framing-speed", "0"},
         "Bad value '0' for --framing-speed: it takes a share from 0.01 to 1"},
        {{"--framing-speed", "3"},
         "Bad value '3' for --framing-speed: it takes a share from 0.01 to 1"},
        {{"--framing-speed", "fast"},
         "Bad value 'fast' for --framing-speed: it takes a share from 0.01 to 1"},
        {{"--framing-dead-zone", "-1"},
         "Bad value '-1' for --framing-dead-zone: it takes a share of the picture from 0 to 1"},
        {{"--framing-dead-zone", "2"},
         "Bad value '2' for --framing-dead-zone: it takes a share of the picture from 0 to 1"},
        {{"--framing-wide-after", "3", "--framing-wide-after", "-1"},
         "Bad value '-1' for --framing-wide-after: it takes seconds, 0 or more (inf: never)"},
        {{"--framing-wide-after", "soon"},
         "Bad value 'soon' for --framing-wide-after: it takes seconds, 0 or more (inf: never)"},
        // The first bad option is the one reported; help and devices still win.
        {{"--framing-speed", "9", "--y4m-chroma", "422"},
         "Bad value '9' for --framing-speed: it takes a share from 0.01 to 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(bad_option(c.args), c.message);
    }
    // Help still wins over a bad framing value, and devices wins over a missing one.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"--framing-speed", "9", "-h"})));
    EXPECT_TRUE(std::holds_alternative<ListDevices>(parse({"--devices", "--framing-speed"})));
    // A bad option, unlike help and devices, takes precedence over --version.
    EXPECT_TRUE(std::holds_alternative<BadOption>(parse({"--framing-speed", "9", "--version"})));
}

// The program's original options stay silent about what they cannot read, the added ones do
// not; footage and a camera exclude each other.
TEST(CommandLine, OnlyTheAddedOptionsRefuseBadValues) {
    // These options ignore an unreadable value, and --out also ignores a missing one; the request
    // is still Run.
    EXPECT_TRUE(std::holds_alternative<cinlume::Run>(
        parse({"--camera", "x", "--gaze", "y", "--lut", "z", "--record-frames", "q", "--out"})));
    EXPECT_TRUE(std::holds_alternative<cinlume::Run>(parse({"--snapshot"})));
    // --input and --camera conflict in either order, and "-c 0" counts even though 0 is the
    // default index.
    EXPECT_EQ(bad_option({"--input", "a.y4m", "--camera", "1"}),
              "--input and --camera both choose what to process: give one of them");
    EXPECT_EQ(bad_option({"-c", "0", "--input", "-"}),
              "--input and --camera both choose what to process: give one of them");
    EXPECT_EQ(bad_option({"--y4m"}), "--y4m needs a value: a file, or - for standard output");
    EXPECT_EQ(bad_option({"--live-update"}),
              "--live-update needs a value: a record: a JSON file or an http(s) URL");
    // The control byte in the value appears in the message escaped, as the text \x1B, not as the
    // raw byte.
    EXPECT_EQ(bad_option({"--y4m-chroma", "\x1B[2J"}),
              "Bad value '\\x1B[2J' for --y4m-chroma: it takes 420 or 444");
}

TEST(CommandLine, TheCascadeDetectorFramesNaturallyUnlessAnOptionSaysOtherwise) {
    // This is the profile the cascade detector applies. The default-built FramingSettings is the
    // standard shot that the skin detector keeps.
    const FramingSettings natural = natural_framing();
    const FramingSettings standard;
    // The skin rule keeps the standard shot; the cascade takes the natural profile.
    const StudioConfig skin = parse_run({"--face-detector", "skin"});
    EXPECT_EQ(skin.framing.zoom, standard.zoom);
    // These are the standard drop, headroom, group framing and minimum step that the skin detector
    // leaves in place.
    EXPECT_EQ(skin.framing.drop, 0.4f);
    EXPECT_EQ(skin.framing.headroom, 0.18f);
    EXPECT_FALSE(skin.framing.frames_group);
    EXPECT_EQ(skin.framing.min_step_px, 0.0f);
    const StudioConfig cascade = parse_run({"--face-detector", "cascade"});
    EXPECT_EQ(cascade.framing.zoom, NATURAL_ZOOM);
    EXPECT_EQ(cascade.framing.smoothing, NATURAL_MOTION.smoothing);
    EXPECT_EQ(cascade.framing.dead_zone, NATURAL_MOTION.dead_zone);
    EXPECT_TRUE(cascade.framing.undistorted);
    EXPECT_EQ(cascade.framing.wide_after_s, NATURAL_WIDE_AFTER_S);
    EXPECT_EQ(cascade.framing.headroom, natural.headroom);
    EXPECT_EQ(cascade.framing.drop, NATURAL_DROP);
    EXPECT_TRUE(cascade.framing.frames_group);
    // The natural drop reaches the pipeline settings as well.
    EXPECT_EQ(pipeline_settings(cascade).framing.drop, NATURAL_DROP);

    // Each framing option overrides its part of the profile, before or after the detector.
    struct Case {
        std::vector<std::string> args;
        float zoom;
        float smoothing;
        float dead_zone;
        std::optional<float> wide_after_s;
    };
    const float nz = NATURAL_ZOOM;
    const float ns = NATURAL_MOTION.smoothing;
    const float nd = NATURAL_MOTION.dead_zone;
    // An explicit framing option keeps its value whether it comes before or after --face-detector
    // cascade, and the profile fills only the parts left unset. Without --framing-wide-after the
    // cascades expect 3 seconds, the natural value. "inf" clears it to "never return wide", and
    // the profile stays undistorted with the natural drop.
    const Case cases[] = {
        {{"--framing-zoom", "1.35", "--face-detector", "cascade"}, 1.35f, ns, nd, 3.0f},
        {{"--face-detector", "cascade", "--framing-motion", "responsive"}, nz, 0.16f, 0.02f, 3.0f},
        {{"--face-detector", "cascade", "--framing-speed", "0.3"}, nz, 0.3f, nd, 3.0f},
        {{"--face-detector", "cascade", "--framing-wide-after", "1"}, nz, ns, nd, 1.0f},
        {{"--face-detector", "cascade", "--framing-wide-after", "inf"}, nz, ns, nd, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const StudioConfig config = parse_run(c.args);
        EXPECT_EQ(config.framing.zoom, c.zoom);
        EXPECT_EQ(config.framing.smoothing, c.smoothing);
        EXPECT_EQ(config.framing.dead_zone, c.dead_zone);
        EXPECT_EQ(config.framing.wide_after_s, c.wide_after_s);
        EXPECT_TRUE(config.framing.undistorted);
        EXPECT_EQ(config.framing.drop, NATURAL_DROP);
    }
}

// --lut-file and --export-lut take any next element as their value (even one starting with
// "-"); the last one given wins, and neither changes the preset.
TEST(CommandLine, LutFileAndExportTakePaths) {
    // This helper uses std::get directly, without parse_run's check. A request other than Run
    // throws bad_variant_access, and gtest reports that as an exception in this test.
    const auto config = [](std::vector<std::string> args) {
        args.insert(args.begin(), "cinlume");
        return std::get<cinlume::Run>(parse_command_line(args)).config;
    };
    const StudioConfig both =
        config({"--lut", "warm", "--lut-file", "a.cube", "--export-lut", "-out.cube"});
    EXPECT_EQ(both.lut_preset, LutPreset::WarmStudio);
    EXPECT_EQ(both.lut_file, std::filesystem::path("a.cube"));
    EXPECT_EQ(both.export_lut, std::filesystem::path("-out.cube"));
    EXPECT_EQ(config({"--lut-file", "a.cube", "--lut-file", "b.cube"}).lut_file,
              std::filesystem::path("b.cube"));
    EXPECT_EQ(bad_option({"--lut-file"}), "--lut-file needs a value: a .cube file");
    EXPECT_EQ(bad_option({"--export-lut"}), "--export-lut needs a value: a .cube file to write");
    // The default config has no export path, so nothing is written unless --export-lut is given.
    EXPECT_FALSE(StudioConfig::defaults().export_lut);
}

TEST(CommandLine, VersionUpdateAndRollback) {
    struct Case {
        std::vector<std::string> args;
        CommandRequest request;
    };
    // The cases fix the precedence: --version beats --rollback, --rollback beats --update, and
    // --update beats --live-update. --update-cacert pairs with --update in either order. Without a
    // certificate option the certificate path is empty.
    const Case cases[] = {
        {{"--version"}, ShowVersion{}},
        {{"--rollback", "--version"}, ShowVersion{}},
        {{"--rollback", "--update", "r.json"}, RollBack{}},
        {{"--update", "r.json"}, InstallUpdate{{"r.json", ""}}},
        {{"--update-cacert", "ca.pem", "--update", "https://u/r"},
         InstallUpdate{{"https://u/r", "ca.pem"}}},
        {{"--update", "r.json", "--live-update", "s.json"}, InstallUpdate{{"r.json", ""}}},
        // Values may look like options; a value option as the last element misses its value.
        {{"--update", "--version"}, InstallUpdate{{"--version", ""}}},
        {{"--out", "--rollback"}, cinlume::Run{}},
        {{"--update"},
         BadOption{"--update needs a value: a record: a JSON file or an http(s) URL"}},
    };
    for (const Case& c : cases) {
        const CommandRequest request = parse(c.args);
        // The variant index is compared first, so a wrong kind of request fails even for
        // alternatives that have no payload to compare.
        EXPECT_EQ(request.index(), c.request.index()) << c.args.front();
        if (const auto* install = std::get_if<InstallUpdate>(&request)) {
            EXPECT_EQ(*install, std::get<InstallUpdate>(c.request));
        }
        if (const auto* bad = std::get_if<BadOption>(&request)) {
            EXPECT_EQ(*bad, std::get<BadOption>(c.request));
        }
    }
    // Help and devices keep their precedence.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"--version", "--help"})));
    // --devices still wins over an update request.
    EXPECT_TRUE(std::holds_alternative<ListDevices>(parse({"--update", "r.json", "--devices"})));

    // --live-update does not leave Run: the record and certificate travel in the config, and the
    // other options still apply.
    const StudioConfig live =
        parse_run({"--live-update", "r.json", "--update-cacert", "ca.pem", "--lut", "warm"});
    EXPECT_EQ(live.live_update, (UpdateRequest{"r.json", "ca.pem"}));
    EXPECT_EQ(live.lut_preset, LutPreset::WarmStudio);
    // Without --live-update the optional stays empty.
    EXPECT_FALSE(parse_run({}).live_update);
}

TEST(CommandLine, PathsKeepTheirUtf8Text) {
    for (const std::string text : {"clips/caf\u00e9", "snap \U0001F3A5.png", "plain"}) {
        // Converting to a path and back must return the same bytes. This covers an accented letter
        // and U+1F3A5, which takes four bytes in UTF-8 and a surrogate pair in UTF-16.
        EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
    }
}

}  // namespace
}  // namespace cinlume
