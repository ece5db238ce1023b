/*
 * Turns the control page's JSON and the terminal's keys into LiveChange values, folds them onto a
 * LiveState, and words the difference for the console. parse_change and change_for_key each build
 * a LiveChange. apply_change applies one to a copy of the state, and describe_change compares the
 * two states field by field. LOOK_WORDS serves both parsing and look_word. KEYS only feeds
 * key_help_text, so it must be kept in step with change_for_key's switch by hand.
 */
#include "control/live_change.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cinlume/ascii.hpp"
#include "tracking/framing_settings.hpp"

namespace cinlume {
namespace {

// Toggle inverts the current value, while On and Off set it whatever it was: true with Toggle
// gives false, true with On stays true.
bool flipped(bool value, Flip flip) {
    return flip == Flip::Toggle ? !value : flip == Flip::On;
}

const char* on_off(bool value) {
    return value ? "ON" : "OFF";
}

struct LookWord {
    std::string_view word;
    LutPreset preset;
};
// "file" is not in this table: parse_change checks that word on its own, and look_word falls back
// to "none" for a preset missing here.
constexpr LookWord LOOK_WORDS[] = {
    {"teal-orange", LutPreset::TealAndOrange},
    {"warm", LutPreset::WarmStudio},
    {"minimal", LutPreset::CleanMinimal},
    {"film", LutPreset::FilmPunch},
    {"none", LutPreset::None},
};

// A number field within lo ... hi.
Result<float> bounded(const nlohmann::json& value, std::string_view name, float lo, float hi) {
    // The type is checked before get<double>, so a string or boolean gives this message instead of
    // a JSON exception.
    if (!value.is_number())
        return fail(fmt::format("{} takes a number from {} to {}", name, lo, hi));
    const auto number = value.get<double>();
    // Both ends are inclusive, so framing_zoom at exactly MAX_FRAMING_ZOOM is accepted.
    if (!(number >= lo && number <= hi))
        return fail(fmt::format("{} takes a number from {} to {}", name, lo, hi));
    return static_cast<float>(number);
}

// A JSON boolean becomes On or Off, never Toggle; a number or the string "true" is refused.
Result<Flip> boolean(const nlohmann::json& value, std::string_view name) {
    if (!value.is_boolean())
        return fail(fmt::format("{} takes true or false", name));
    return value.get<bool>() ? Flip::On : Flip::Off;
}

}  // namespace

// Works on a copy, leaving `state` untouched. The steps run in a fixed order, so within one
// change, look, then look_file, then next_look each see the one before. For example, look "warm"
// together with look_file, and a file given, ends with the file look. A look_file without a file
// does nothing.
LiveState apply_change(const LiveState& state, const LiveChange& change, bool has_file) {
    LiveState next = state;
    ChainSwitches& s = next.switches;
    if (change.look) {
        s.lut_preset = *change.look;
        s.lut_file = false;
    }
    if (change.look_file && has_file)
        s.lut_file = true;
    // From the file look, the walk goes back to LOOK_ORDER[0]. From a preset it goes to the next
    // one. From the last (None) it goes to the file when there is one, else wraps to
    // TealAndOrange. A preset missing from LOOK_ORDER counts as the last.
    if (change.next_look) {
        if (s.lut_file) {
            s.lut_file = false;
            s.lut_preset = LOOK_ORDER[0];
        } else {
            const auto* at = std::find(std::begin(LOOK_ORDER), std::end(LOOK_ORDER), s.lut_preset);
            const bool last = at == std::end(LOOK_ORDER) || at + 1 == std::end(LOOK_ORDER);
            if (last && has_file)
                s.lut_file = true;
            else
                s.lut_preset = last ? LOOK_ORDER[0] : *(at + 1);
        }
    }
    if (change.gaze)
        s.gaze_correction = flipped(s.gaze_correction, *change.gaze);
    if (change.gaze_strength)
        s.gaze_strength = *change.gaze_strength;
    if (change.framing)
        s.auto_framing = flipped(s.auto_framing, *change.framing);
    if (change.framing_zoom)
        s.framing_zoom = *change.framing_zoom;
    if (change.framing_speed)
        s.framing_smoothing = *change.framing_speed;
    if (change.framing_dead_zone)
        s.framing_dead_zone = *change.framing_dead_zone;
    // detector is set before next_detector is looked at, so a change with detector skin and
    // next_detector ends on Cascade.
    if (change.detector)
        s.face_detector = *change.detector;
    if (change.next_detector)
        s.face_detector = s.face_detector == FaceDetectorKind::Skin ? FaceDetectorKind::Cascade
                                                                    : FaceDetectorKind::Skin;
    if (change.skin)
        s.skin_smoothing = flipped(s.skin_smoothing, *change.skin);
    if (change.relight)
        s.relight = flipped(s.relight, *change.relight);
    // Recording lives outside the chain switches and is never handed to the pipeline.
    if (change.recording)
        next.recording = flipped(next.recording, *change.recording);
    return next;
}

std::string look_name(const ChainSwitches& switches) {
    return switches.lut_file ? "File" : std::string(preset_name(switches.lut_preset));
}

// Linear search over LOOK_WORDS; a preset without a word gives "none".
std::string_view look_word(LutPreset preset) {
    for (const LookWord& w : LOOK_WORDS) {
        if (w.preset == preset)
            return w.word;
    }
    return "none";
}

// Parts come in the fixed order below, joined by ", ". Floats are compared exactly, so any
// difference is reported, though it is shown rounded: two decimals, three for the dead zone.
std::string describe_change(const LiveState& before, const LiveState& after) {
    const ChainSwitches& a = before.switches;
    const ChainSwitches& b = after.switches;
    std::string text;
    auto add = [&text](std::string part) {
        if (!text.empty())
            text += ", ";
        text += part;
    };
    // Reported when either the preset or the file flag differs. With the file flag on, the name is
    // "File" even if only the preset underneath changed.
    if (a.lut_preset != b.lut_preset || a.lut_file != b.lut_file)
        add(fmt::format("Look: {}", look_name(b)));
    if (a.gaze_correction != b.gaze_correction)
        add(fmt::format("Gaze: {}", on_off(b.gaze_correction)));
    if (a.gaze_strength != b.gaze_strength)
        add(fmt::format("Gaze strength: {:.2f}", b.gaze_strength));
    if (a.auto_framing != b.auto_framing)
        add(fmt::format("Framing: {}", on_off(b.auto_framing)));
    if (a.framing_zoom != b.framing_zoom)
        add(fmt::format("Framing zoom: {:.2f}", b.framing_zoom));
    if (a.framing_smoothing != b.framing_smoothing)
        add(fmt::format("Framing speed: {:.2f}", b.framing_smoothing));
    if (a.framing_dead_zone != b.framing_dead_zone)
        add(fmt::format("Dead zone: {:.3f}", b.framing_dead_zone));
    if (a.face_detector != b.face_detector)
        add(fmt::format("Detector: {}",
                        b.face_detector == FaceDetectorKind::Cascade ? "cascade" : "skin"));
    if (a.skin_smoothing != b.skin_smoothing)
        add(fmt::format("Skin: {}", on_off(b.skin_smoothing)));
    if (a.relight != b.relight)
        add(fmt::format("Relight: {}", on_off(b.relight)));
    if (before.recording != after.recording)
        add(after.recording ? "Recording" : "Recording stopped");
    return text;
}

Result<LiveChange> parse_change(std::string_view json) {
    // The nullptr callback and false turn exceptions off, so malformed text gives a discarded
    // value instead of throwing.
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return fail("a change is a JSON object");
    LiveChange change;
    for (const auto& [key, value] : doc.items()) {
        // The key may hold any bytes, so only this cleaned copy goes into messages; the
        // comparisons below use the raw key.
        const std::string name = ascii_printable(key);
        if (key == "look") {
            if (!value.is_string())
                return fail("look takes a look's name");
            const auto word = value.get<std::string>();
            const auto* found = std::find_if(std::begin(LOOK_WORDS), std::end(LOOK_WORDS),
                                             [&](const LookWord& w) { return w.word == word; });
            // Any error returns at once, so a change with one bad field is refused whole and
            // nothing in it is applied.
            if (word == "file")
                change.look_file = true;
            else if (found != std::end(LOOK_WORDS))
                change.look = found->preset;
            else
                return fail(fmt::format("Unknown look '{}'", ascii_printable(word)));
        } else if (key == "detector") {
            const std::optional<FaceDetectorKind> kind =
                value.is_string() ? parse_face_detector_kind(value.get<std::string>())
                                  : std::nullopt;
            if (!kind)
                return fail("detector takes skin or cascade");
            change.detector = kind;
        } else if (key == "snapshot") {
            // Only the boolean true passes: false is an error, not a no-op.
            if (value != true)
                return fail("snapshot takes true");
            change.snapshot = true;
        } else if (key == "gaze_strength" || key == "framing_zoom" || key == "framing_speed" ||
                   key == "framing_dead_zone") {
            // Ranges by key: framing_zoom is MIN_FRAMING_ZOOM to MAX_FRAMING_ZOOM, framing_speed
            // is MIN_FRAMING_SMOOTHING to 1, and gaze_strength and framing_dead_zone are 0 to 1.
            const float lo = key == "framing_zoom"    ? MIN_FRAMING_ZOOM
                             : key == "framing_speed" ? MIN_FRAMING_SMOOTHING
                                                      : 0.0f;
            const float hi = key == "framing_zoom" ? MAX_FRAMING_ZOOM : 1.0f;
            // The message names the key through `name`, for example "gaze_strength takes a number
            // from 0 to 1".
            const Result<float> number = bounded(value, name, lo, hi);
            if (!number)
                return std::unexpected(number.error());
            (key == "gaze_strength"   ? change.gaze_strength
             : key == "framing_zoom"  ? change.framing_zoom
             : key == "framing_speed" ? change.framing_speed
                                      : change.framing_dead_zone) = *number;
        } else if (key == "gaze" || key == "framing" || key == "skin" || key == "relight" ||
                   key == "recording") {
            // The same ternary-as-lvalue pattern as above, picking the Flip field to set.
            const Result<Flip> flip = boolean(value, name);
            if (!flip)
                return std::unexpected(flip.error());
            (key == "gaze"      ? change.gaze
             : key == "framing" ? change.framing
             : key == "skin"    ? change.skin
             : key == "relight" ? change.relight
                                : change.recording) = *flip;
        } else {
            return fail(fmt::format("Unknown setting '{}'", name));
        }
    }
    return change;
}

namespace {

struct Key {
    char key;
    std::string_view what;
};
constexpr Key KEYS[] = {
    {'l', "next look"},     {'g', "gaze correction on/off"}, {'f', "framing on/off"},
    {'d', "face detector"}, {'k', "skin smoothing on/off"},  {'t', "relight on/off"},
    {'s', "snapshot now"},  {'r', "start/stop recording"},   {'?', "list these keys"},
};

}  // namespace

// Keys are case-sensitive: 'L' gives none. Keys only toggle or step through a list, never set a
// switch to a given value.
std::optional<LiveChange> change_for_key(char key) {
    LiveChange change;
    switch (key) {
        case 'l':
            change.next_look = true;
            break;
        case 'g':
            change.gaze = Flip::Toggle;
            break;
        case 'f':
            change.framing = Flip::Toggle;
            break;
        case 'd':
            change.next_detector = true;
            break;
        case 'k':
            change.skin = Flip::Toggle;
            break;
        case 't':
            change.relight = Flip::Toggle;
            break;
        case 's':
            change.snapshot = true;
            break;
        case 'r':
            change.recording = Flip::Toggle;
            break;
        case '?':
            change.key_help = true;
            break;
        default:
            return std::nullopt;
    }
    return change;
}

std::string key_help_text() {
    std::string text = "⌨️ Keys:\n";
    for (const Key& k : KEYS)
        text += fmt::format("   {}  {}\n", k.key, k.what);
    // Ctrl+C has no LiveChange: it stays the terminal's interrupt, so it is listed apart from
    // KEYS.
    text += "   Ctrl+C  stop\n";
    return text;
}

}  // namespace cinlume
