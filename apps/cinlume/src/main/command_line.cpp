/*
 * Turns the process's arguments into one CommandRequest and renders the --help text, both from the
 * option tables at the top. parse_command_line first scans every element for a help or devices
 * request, then walks the elements from index 1, filling a StudioConfig, a FramingChoices and the
 * update and version flags. The framing choices are laid over a profile, and the result is picked
 * by precedence, only after the walk. The number parsers wrap std::from_chars in a stricter
 * grammar, and parse_f32 settles out-of-range numerals itself through magnitude_at_least_one.
 * usage_text pads the first block to a column and word-wraps the added blocks to 80 columns.
 */
#include "main/command_line.hpp"
#include "main/console.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "cinlume/ascii.hpp"

namespace cinlume {
namespace {

constexpr std::string_view USAGE_LINE = "Usage: cinlume [OPTIONS]";

using UsageOption = OptionHelp;

// Printed line for line with padding but no wrapping; original_options hands out this same array.
constexpr UsageOption USAGE_OPTIONS[] = {
    {"--devices", "List all available video camera devices"},
    {"--camera <INDEX>, -c", "Select physical camera hardware index"},
    {"--virtual, -v", "Use virtual camera simulator (default)"},
    {"--lut <PRESET>", "Set 3D LUT preset: teal-orange, warm, minimal, film, none"},
    {"--gaze <0.0-1.0>", "Set teleprompter eye contact correction strength (default: 0.85)"},
    {"--no-framing", "Disable AI Cameraman auto-framing"},
    {"--no-gaze", "Disable teleprompter gaze correction"},
    {"--snapshot <FILE.png>", "Save a processed snapshot image to disk"},
    {"--record-frames <N>", "Record N processed frames as lossless PPM sequence"},
    {"--out <DIR>, -o <DIR>", "Set output directory for recordings"},
    {"-h, --help", "Show this help message"},
};

// The second block, printed after the first following a blank line: options beyond the
// program's original set.
constexpr UsageOption MORE_USAGE_OPTIONS[] = {
    {"--version", "Show the program's version"},
    {"--update <RECORD>", "Install an update from a record (JSON file or URL), then exit"},
    {"--live-update <RECORD>", "Run the studio, installing an update in the background"},
    {"--update-cacert <PEM>", "Root certificates to trust for updates (default: system's)"},
    {"--rollback", "Put the previous build back in place, then exit"},
    {"--prefer-fps", "Open the camera's fastest 1280x720 mode, MJPEG included"},
    {"--lut-file <FILE.cube>", "Grade with a 3D LUT .cube file instead of the preset"},
    {"--export-lut <FILE.cube>", "Write the selected preset as a 17^3 .cube file and exit"},
    {"--input <FILE.y4m|->", "Process recorded YUV4MPEG2 footage instead of a camera (- = stdin)"},
    {"--realtime", "Play footage at its own frame rate instead of as fast as possible"},
    {"--y4m <FILE|->", "Stream processed frames as YUV4MPEG2 (- = stdout, console to stderr)"},
    {"--y4m-chroma <420|444>", "Chroma subsampling of the --y4m stream (default: 420)"},
    {"--v4l2-out </dev/videoN>", "Send processed frames to a v4l2loopback virtual camera (Linux)"},
    {"--face-detector <NAME>", "Face detector: skin (default) or cascade (real faces)"},
    {"--face-model <MODEL>", "Cascade model: lbp (default), haar or an XML file"},
    {"--no-skin", "Disable skin smoothing"},
    {"--no-relight", "Disable studio relighting"},
    {"--control <[ADDR:]PORT>", "Serve a control page with a live preview (127.0.0.1 unless ADDR)"},
};

// Framing options, in the second block after the program's.
constexpr UsageOption FRAMING_USAGE_OPTIONS[] = {
    {"--framing-zoom <FACTOR>",
     "Auto-framing closeness, 0.5-2.4; larger is closer (default: 1.35)"},
    {"--framing-face <SHARE>",
     "Frame so the face fills SHARE of the picture height, 0.21-1.0 (default: 0.5625)"},
    {"--framing-motion <MODE>", "Auto-framing movement: steady, standard (default), responsive"},
    {"--framing-speed <0.01-1>",
     "Share of the way to a new shot covered per frame (default: 0.08)"},
    {"--framing-dead-zone <D>", "Face movement ignored before reframing, 0-1 (default: 0.035)"},
    {"--framing-undistorted", "Auto-framing as a true zoom: keep the picture's proportions"},
    {"--framing-wide-after <S>", "Return to the full frame after S seconds without a face"},
};

// The blocks of options added since, in the order --help lists them.
constexpr std::span<const UsageOption> ADDED_USAGE_BLOCKS[] = {
    MORE_USAGE_OPTIONS,
    FRAMING_USAGE_OPTIONS,
};

// Width of the left-aligned syntax column of an option line.
constexpr std::size_t USAGE_SYNTAX_COLUMN = 25;
// The terminal width the second block's lines are wrapped to.
constexpr std::size_t USAGE_WIDTH = 80;

// An option line of the second block: the description's words wrapped so that no line passes
// USAGE_WIDTH, continuation lines starting under the description column.
std::string wrapped_option_line(const UsageOption& option) {
    // Two leading spaces plus the padded syntax: continuation lines are indented to this column,
    // 27.
    const std::size_t column = 2 + USAGE_SYNTAX_COLUMN;
    // A syntax wider than its column pushes the first line's description to the right.
    std::size_t room = USAGE_WIDTH - std::max(column, 2 + option.syntax.size());
    // Padding only widens the syntax to USAGE_SYNTAX_COLUMN characters; a longer syntax is written
    // whole.
    std::string text = fmt::format("  {:<{}}", option.syntax, USAGE_SYNTAX_COLUMN);
    std::string_view rest = option.description;
    std::size_t used = 0;
    // Greedy word wrap: `used` counts the description characters on the current line and `room` is
    // what that line may hold. For --update's 61-character description, room is 80 - 27 = 53; the
    // words reach 51 at "URL),", so " then" would make 56, and "then exit" goes on a new line.
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        // A word that starts a line is placed whatever its length, so one wider than room overruns
        // the line rather than being split.
        if (used > 0 && used + 1 + word.size() > room) {
            // A continuation line starts with `column` spaces; from here on, room no longer
            // depends on the syntax's width.
            text += fmt::format("\n{:<{}}", "", column);
            room = USAGE_WIDTH - column;
            used = 0;
        } else if (used > 0) {
            text += ' ';
            ++used;
        }
        text += word;
        used += word.size();
    }
    return text + '\n';
}

// Shared by parse_u32 and parse_u64; T sets the overflow bound, so "4294967296" gives none for u32
// but a value for u64.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // from_chars takes no sign itself; insist on a digit so "+" alone and "+-1" fail.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // A value too big for T comes back as result_out_of_range, and a character after the digits
    // leaves end short of the text's end; both give none, so "42x" and "12 " fail.
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Saturating decimal of an exponent's digits: beyond a billion the magnitude is decided anyway.
long long saturating_exponent(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    // The only caller passes exponent text that parse_f32's from_chars has already consumed, so
    // each character here is a digit. Clamping at 10^9 keeps value * 10 from overflowing on an
    // exponent with hundreds of digits.
    for (const char c : text) {
        value = value * 10 + (c - '0');
        if (value > 1'000'000'000) {
            value = 1'000'000'000;
            break;
        }
    }
    return negative ? -value : value;
}

// For an unsigned decimal numeral that from_chars accepted and found out of f32 range: true when
// its magnitude is at least 1 (an overflow), false when below 1 (an underflow). The value lies in
// [10^e, 10^(e+1)) where e is the power of ten of its first non-zero digit.
bool magnitude_at_least_one(std::string_view numeral) {
    const std::size_t exp_at = numeral.find_first_of("eE");
    const std::string_view mantissa = numeral.substr(0, exp_at);
    const long long exponent =
        exp_at == std::string_view::npos ? 0 : saturating_exponent(numeral.substr(exp_at + 1));
    const std::size_t point = mantissa.find('.');
    // Digits before the point; with no point, every mantissa digit is an integer digit.
    const long long integer_digits =
        static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    // Ends as the number of zeros, counted across the point, ahead of the first non-zero digit.
    long long digit_index = 0;
    for (const char c : mantissa) {
        if (c == '.')
            continue;
        if (c != '0')
            break;
        ++digit_index;
    }
    // E.g. "0.000123e-50": 1 integer digit and 4 zeros before the 1 give leading_power 1 - 1 - 4 =
    // -4, and -4 - 50 = -54 means an underflow. "123e40" gives 2 + 40 = 42, an overflow.
    const long long leading_power = integer_digits - 1 - digit_index;
    return leading_power + exponent >= 0;
}

bool is_help(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

// --framing-undistorted is not listed because it takes no value; parse_command_line tests it
// earlier, as a flag.
bool takes_framing_value(std::string_view option) {
    return option == "--framing-zoom" || option == "--framing-face" ||
           option == "--framing-motion" || option == "--framing-speed" ||
           option == "--framing-dead-zone" || option == "--framing-wide-after";
}

}  // namespace

// Linear lookup in a fixed table of the second block's value options. The original options are
// absent and would get "a value", but parse_command_line never reports on them.
std::string_view what_it_takes(std::string_view option) {
    struct Taken {
        std::string_view option;
        std::string_view what;
    };
    static constexpr Taken TAKEN[] = {
        {"--update", "a record: a JSON file or an http(s) URL"},
        {"--live-update", "a record: a JSON file or an http(s) URL"},
        {"--update-cacert", "a PEM file of root certificates"},
        {"--lut-file", "a .cube file"},
        {"--export-lut", "a .cube file to write"},
        {"--input", "a YUV4MPEG2 file, or - for standard input"},
        {"--y4m", "a file, or - for standard output"},
        {"--y4m-chroma", "420 or 444"},
        {"--v4l2-out", "a video device such as /dev/video10"},
        {"--face-detector", "skin or cascade"},
        {"--face-model", "lbp, haar or an XML file"},
        {"--control", "a port, or an IPv4 address or localhost, a colon and a port"},
        {"--framing-zoom", "a factor from 0.5 to 2.4"},
        {"--framing-face", "a share of the picture height from 0.21 to 1.0"},
        {"--framing-motion", "steady, standard or responsive"},
        {"--framing-speed", "a share from 0.01 to 1"},
        {"--framing-dead-zone", "a share of the picture from 0 to 1"},
        {"--framing-wide-after", "seconds, 0 or more (inf: never)"},
    };
    for (const Taken& taken : TAKEN) {
        if (taken.option == option)
            return taken.what;
    }
    return "a value";
}

namespace {

// Builds messages such as "Bad value '5' for --y4m-chroma: it takes 420 or 444"; the value passes
// through ascii_printable before it is quoted.
std::string bad_value(std::string_view option, std::string_view value) {
    return fmt::format("Bad value '{}' for {}: it takes {}", ascii_printable(value), option,
                       what_it_takes(option));
}

// Used when a value option is the last argument, e.g. "--y4m needs a value: a file, or - for
// standard output".
std::string missing_value(std::string_view option) {
    return fmt::format("{} needs a value: {}", option, what_it_takes(option));
}

// A number within lo ... hi; unparsable text, nan and numbers outside give none.
std::optional<float> bounded_f32(std::string_view text, float lo, float hi) {
    const std::optional<float> value = parse_f32(text);
    // The test is negated so that nan, for which every comparison is false, also gives none;
    // infinity passes only when hi is infinite.
    if (!value || !(*value >= lo && *value <= hi))
        return std::nullopt;
    return value;
}

// A value the option does not take gives its error message.
std::optional<std::string> apply_framing_value(std::string_view option, std::string_view value,
                                               FramingChoices& choices) {
    // The one call site admits only the six options takes_framing_value accepts, so the final else
    // handles --framing-wide-after. A failed field may already be overwritten, but the caller
    // stops on the returned message.
    if (option == "--framing-zoom") {
        choices.zoom = bounded_f32(value, MIN_FRAMING_ZOOM, MAX_FRAMING_ZOOM);
        if (!choices.zoom)
            return bad_value(option, value);
    } else if (option == "--framing-face") {
        // The face fills zoom / FACE_TO_WINDOW of the window height.
        const auto share = bounded_f32(value, 0.0f, 1.0f);
        // The share's range alone does not bound the zoom; the zoom it maps to must also lie
        // within MIN_FRAMING_ZOOM ... MAX_FRAMING_ZOOM.
        const float zoom = share ? zoom_for_face_share(*share) : 0.0f;
        if (!share || zoom < MIN_FRAMING_ZOOM || zoom > MAX_FRAMING_ZOOM)
            return bad_value(option, value);
        choices.zoom = zoom;
    } else if (option == "--framing-motion") {
        // Matching ignores ASCII letter case, so "Steady" and "STEADY" both choose STEADY_MOTION.
        if (ascii_equals_ignoring_case(value, "steady"))
            choices.motion = STEADY_MOTION;
        else if (ascii_equals_ignoring_case(value, "responsive"))
            choices.motion = RESPONSIVE_MOTION;
        else if (ascii_equals_ignoring_case(value, "standard"))
            choices.motion = STANDARD_MOTION;
        else
            return bad_value(option, value);
    } else if (option == "--framing-speed") {
        choices.smoothing = bounded_f32(value, MIN_FRAMING_SMOOTHING, MAX_FRAMING_SMOOTHING);
        if (!choices.smoothing)
            return bad_value(option, value);
    } else if (option == "--framing-dead-zone") {
        choices.dead_zone = bounded_f32(value, 0.0f, MAX_FRAMING_DEAD_ZONE);
        if (!choices.dead_zone)
            return bad_value(option, value);
    } else {
        // Seconds at or above 0; infinite seconds hold the face.
        const std::optional<float> seconds = parse_f32(value);
        // The negated test also rejects nan; "-0" passes as zero seconds.
        if (!seconds || !(*seconds >= 0.0f))
            return bad_value(option, value);
        // A value that parse_f32 rounds to infinity, such as "1e50", clears wide_after_s just as
        // "inf" does.
        choices.wide_after_s = std::isfinite(*seconds) ? seconds : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    return parse_unsigned<std::uint32_t>(text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    return parse_unsigned<std::uint64_t>(text);
}

std::optional<float> parse_f32(std::string_view text) {
    // The sign is removed here and applied last, so the out-of-range handling and
    // magnitude_at_least_one see only an unsigned numeral.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign is refused because from_chars would itself accept the '-' in "+-1" or "--1".
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    // from_chars also takes "nan(chars)"; only the plain words are accepted here.
    if (text.find('(') != std::string_view::npos)
        return std::nullopt;

    float value = 0.0f;
    const char* const end = text.data() + text.size();
    // chars_format::general takes the fixed and scientific forms but no hex, and from_chars skips
    // no leading whitespace.
    const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Trailing text, and text from_chars cannot start on at all (stop stays at the start), both
    // leave stop short of end.
    if (stop != end)
        return std::nullopt;
    // E.g. "1e50" becomes infinity and "1e-50" becomes 0; the sign is put back below, so "-1e50"
    // gives minus infinity.
    if (ec == std::errc::result_out_of_range) {
        // libstdc++ reports a result that rounds to infinity or to zero as out of range and
        // leaves the value alone; the correctly rounded result is exactly that infinity or zero.
        value = magnitude_at_least_one(text) ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    // Negation also yields -0 for "-0" and "-1e-50".
    return negative ? -value : value;
}

LutPreset parse_lut_preset(std::string_view value) {
    // The words are compared after lowercasing. Full Unicode lowercasing would give the same
    // mapping as this ASCII lowercasing for every input: the only non-ASCII characters that
    // lowercase into ASCII letters are U+212A KELVIN SIGN (to "k", a letter none of the words
    // has) and U+0130 (to "i" followed by U+0307, which keeps the word non-ASCII). Any other
    // non-ASCII character stays non-ASCII, so such a word never matches either way.
    for (const LutPresetWord& word : LUT_PRESET_WORDS) {
        if (ascii_equals_ignoring_case(value, word.text))
            return word.preset;
    }
    // An unknown word falls back to None rather than being an error.
    return LutPreset::None;
}

CommandRequest parse_command_line(std::span<const std::string> args) {
    // Help is sought in every element before anything else, so "-h" or "--help" wins even in the
    // place of another option's value, as in "--out --help".
    for (const std::string& arg : args) {
        if (is_help(arg))
            return ShowHelp{};
    }
    // Reached only without a help request, so "--devices --help" gives ShowHelp.
    for (const std::string& arg : args) {
        if (arg == "--devices")
            return ListDevices{};
    }

    // Each option changes only what it names; everything else keeps StudioConfig::defaults().
    StudioConfig config = StudioConfig::defaults();
    // Version, rollback and the update records are only noted during the walk and acted on after
    // it, so a bad option anywhere still takes precedence over them.
    bool show_version = false;
    bool roll_back = false;
    std::optional<std::string> update_record;
    std::optional<std::string> live_update_record;
    std::string update_ca_file;
    FramingChoices framing;
    bool camera_chosen = false;
    // Index 0 is the program path. A repeated option overwrites its earlier value, so the last one
    // counts.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--version" || option == "--rollback") {
            (option == "--version" ? show_version : roll_back) = true;
            continue;
        }
        // The value is taken as it stands, even when it looks like an option; one --update-cacert
        // serves whichever update request is made.
        if (option == "--update" || option == "--live-update" || option == "--update-cacert") {
            if (i + 1 >= args.size())
                return BadOption{missing_value(option)};
            const std::string& value = args[++i];
            if (option == "--update")
                update_record = value;
            else if (option == "--live-update")
                live_update_record = value;
            else
                update_ca_file = value;
            continue;
        }
        if (option == "--virtual" || option == "-v") {
            config.use_virtual_camera = true;
            continue;
        }
        if (option == "--no-framing") {
            config.auto_framing = false;
            continue;
        }
        if (option == "--no-gaze") {
            config.gaze_correction = false;
            continue;
        }
        if (option == "--no-skin") {
            config.skin_smoothing = false;
            continue;
        }
        if (option == "--no-relight") {
            config.relight = false;
            continue;
        }
        if (option == "--prefer-fps") {
            config.prefer_frame_rate = true;
            continue;
        }
        if (option == "--realtime") {
            config.realtime = true;
            continue;
        }
        const bool takes_stream_value = option == "--input" || option == "--y4m" ||
                                        option == "--y4m-chroma" || option == "--v4l2-out";
        if (option == "--framing-undistorted") {
            framing.undistorted = true;
            continue;
        }
        // Framing values are collected in `framing`, not in config, until the walk ends.
        if (takes_framing_value(option)) {
            if (i + 1 >= args.size())
                return BadOption{missing_value(option)};
            if (auto bad = apply_framing_value(option, args[++i], framing))
                return BadOption{std::move(*bad)};
            continue;
        }
        const bool takes_value =
            option == "--camera" || option == "-c" || option == "--lut" || option == "--gaze" ||
            option == "--snapshot" || option == "--record-frames" || option == "--out" ||
            option == "-o" || option == "--lut-file" || option == "--export-lut" ||
            takes_stream_value || option == "--face-detector" || option == "--face-model" ||
            option == "--control";
        if (!takes_value)
            continue;  // not an option: skipped silently
        // The program's original options ignore a value option as the last element; the others
        // need their value.
        const bool original = option == "--camera" || option == "-c" || option == "--lut" ||
                              option == "--gaze" || option == "--snapshot" ||
                              option == "--record-frames" || option == "--out" || option == "-o";
        // Breaking here equals continuing, since the option is the last element; the checks after
        // the loop still run.
        if (i + 1 >= args.size()) {
            if (original)
                break;
            return BadOption{missing_value(option)};
        }
        const std::string& value = args[++i];

        // Choosing a camera turns the virtual camera off, but a later --virtual turns it back on
        // while camera_chosen stays set. An unreadable index such as "abc" selects camera 0.
        if (option == "--camera" || option == "-c") {
            camera_chosen = true;
            config.use_virtual_camera = false;
            config.camera_index = parse_u32(value).value_or(0);
        } else if (option == "--lut") {
            config.lut_preset = parse_lut_preset(value);
        } else if (option == "--gaze") {
            // Only unreadable text falls back to DEFAULT_GAZE_STRENGTH; a readable number is
            // stored without a range check, so "--gaze 5" stores 5.
            config.gaze_strength = parse_f32(value).value_or(DEFAULT_GAZE_STRENGTH);
        } else if (option == "--snapshot") {
            config.snapshot_path = path_from_utf8(value);
        } else if (option == "--record-frames") {
            // parse_u64's result is stored as it is, so unreadable text such as "-3" stores no
            // count.
            config.record_frames = parse_u64(value);
        } else if (option == "--lut-file") {
            config.lut_file = path_from_utf8(value);
        } else if (option == "--export-lut") {
            config.export_lut = path_from_utf8(value);
        } else if (option == "--input") {
            config.input_path = path_from_utf8(value);
        } else if (option == "--y4m") {
            config.y4m_path = path_from_utf8(value);
        } else if (option == "--v4l2-out") {
            config.v4l2_out = path_from_utf8(value);
        } else if (option == "--y4m-chroma") {
            // Only the exact texts match: "+420" or "420 " is refused.
            if (value != "420" && value != "444")
                return BadOption{bad_value(option, value)};
            config.y4m_chroma = value == "444" ? ChromaLayout::C444 : ChromaLayout::C420;
        } else if (option == "--face-detector") {
            const std::optional<FaceDetectorKind> kind = parse_face_detector_kind(value);
            if (!kind)
                return BadOption{bad_value(option, value)};
            config.face_detector = *kind;
        } else if (option == "--control") {
            config.control = parse_control_address(value);
            if (!config.control)
                return BadOption{bad_value(option, value)};
        } else if (option == "--face-model") {
            // A word or a path: only nothing at all names no model.
            if (value.empty())
                return BadOption{bad_value(option, value)};
            config.face_model = face_model_path(value);
        } else {
            // Reached only for --out and -o: every other option that takes_value admits has its
            // own branch above.
            config.output_dir = path_from_utf8(value);
        }
    }
    // Checked after the walk, so the order of the two options does not matter. Only --camera and
    // -c set camera_chosen; --virtual does not.
    if (config.input_path && camera_chosen) {
        return BadOption{"--input and --camera both choose what to process: give one of them"};
    }
    // Applied after the walk so that --face-detector may follow the framing options: the user's
    // choices are laid over the profile framing_profile gives for whether the detector is the
    // cascade.
    config.framing =
        framing.over(framing_profile(config.face_detector == FaceDetectorKind::Cascade));
    // After a clean walk: version, then rollback, then a foreground update, each setting the rest
    // of the config aside.
    if (show_version)
        return ShowVersion{};
    if (roll_back)
        return RollBack{};
    if (update_record)
        return InstallUpdate{UpdateRequest{*update_record, update_ca_file}};
    // A live update only rides along with a session; --update given as well takes over above.
    if (live_update_record)
        config.live_update = UpdateRequest{*live_update_record, update_ca_file};
    return Run{std::move(config)};
}

// Layout: the usage line, a blank line, "Options:", the first block, a blank line, the wrapped
// added blocks and a final blank line.
std::string usage_text() {
    std::string text = fmt::format("{}\n\nOptions:\n", USAGE_LINE);
    for (const UsageOption& option : USAGE_OPTIONS) {
        // The syntax is padded to 25 columns after two spaces, e.g. "--devices" (9 characters)
        // gets 16 spaces before its description.
        text += fmt::format("  {:<{}}{}\n", option.syntax, USAGE_SYNTAX_COLUMN, option.description);
    }
    text += '\n';
    for (const UsageOption& option : added_options())
        text += wrapped_option_line(option);
    text += '\n';
    return text;
}

std::span<const OptionHelp> original_options() {
    // The span views a static array, so it stays valid for the whole run.
    return USAGE_OPTIONS;
}

std::vector<OptionHelp> added_options() {
    // A new vector on each call: MORE_USAGE_OPTIONS, then FRAMING_USAGE_OPTIONS, as
    // ADDED_USAGE_BLOCKS orders them.
    std::vector<OptionHelp> options;
    for (const std::span<const UsageOption> block : ADDED_USAGE_BLOCKS)
        options.insert(options.end(), block.begin(), block.end());
    return options;
}

void print_usage() {
    // Goes through console_write, so a failed standard output drops the text and the program
    // carries on.
    console_write(stdout, usage_text());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    // The bytes are viewed as char8_t, so the path reads them as UTF-8 whatever the narrow
    // encoding of the locale.
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    // u8string converts the native form to UTF-8; its char8_t bytes are then copied one for one
    // into a std::string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace cinlume
