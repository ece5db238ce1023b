#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cinlume/error.hpp"
#include "pipeline/pipeline_settings.hpp"

// Changes a running session takes from its control page and its terminal keys: plain values,
// applied by the frame loop between two frames.
namespace cinlume {

// A switch set on or off, or flipped from what it is.
enum class Flip { Off, On, Toggle };

// One request: each field that is set changes that setting; the rest stay.
struct LiveChange {
    // A preset, or the file given at start.
    std::optional<LutPreset> look;
    bool look_file = false;
    // The next look in LOOK_ORDER (the file's after the presets when there is one).
    bool next_look = false;
    std::optional<Flip> gaze;
    std::optional<float> gaze_strength;
    std::optional<Flip> framing;
    std::optional<float> framing_zoom;
    std::optional<float> framing_speed;
    std::optional<float> framing_dead_zone;
    std::optional<FaceDetectorKind> detector;
    bool next_detector = false;
    std::optional<Flip> skin;
    std::optional<Flip> relight;
    std::optional<Flip> recording;
    bool snapshot = false;
    // List the keys on the console (the `?` key).
    bool key_help = false;
};

// What a session can change between frames.
struct LiveState {
    ChainSwitches switches;
    bool recording = false;
    friend bool operator==(const LiveState&, const LiveState&) = default;
};

// The presets in the order "next look" walks them.
inline constexpr LutPreset LOOK_ORDER[] = {LutPreset::TealAndOrange, LutPreset::WarmStudio,
                                           LutPreset::CleanMinimal, LutPreset::FilmPunch,
                                           LutPreset::None};

// The state after `change`; `has_file`: a look file was given at start (else a file look is
// ignored). Values are taken as they are: parse_change holds them to their ranges.
LiveState apply_change(const LiveState& state, const LiveChange& change, bool has_file);

// The look's name as the page and the console show it: the preset's, or "File".
std::string look_name(const ChainSwitches& switches);
// The page's word for a preset ("teal-orange", "warm", "minimal", "film", "none").
std::string_view look_word(LutPreset preset);

// What changed from `before` to `after`, as the console shows it ("Look: WarmStudio, Gaze: OFF");
// empty when nothing did.
std::string describe_change(const LiveState& before, const LiveState& after);

// A change sent by the page: a JSON object with any of look ("teal-orange", "warm", "minimal",
// "film", "none", "file"), gaze, framing, skin, relight, recording (booleans), gaze_strength
// (0-1), framing_zoom (0.5-2.4), framing_speed (0.01-1), framing_dead_zone (0-1), detector
// ("skin", "cascade"), snapshot (true). Anything else, or a value out of range, is an error that
// names it.
Result<LiveChange> parse_change(std::string_view json);

// The change a terminal key asks for; none for a key without one.
std::optional<LiveChange> change_for_key(char key);
// The keys and what they do, one per line, as `?` lists them.
std::string key_help_text();

}  // namespace cinlume
