/*
 * Tests the pure functions that turn the page's JSON and single key presses into LiveChange values
 * and apply them to a LiveState. Each test builds a change with make and applies it with
 * apply_change to start_state. apply_change's third argument says whether a LUT file is loaded,
 * which decides whether the File look can be reached. The results are read through look_name,
 * describe_change, the parse errors and key_help_text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/live_change.hpp"

namespace cinlume {
namespace {

// A change with the fields `set` sets.
template <typename Set>
LiveChange make(Set set) {
    // Left as default-constructed, so only the fields the lambda sets differ from an empty change.
    LiveChange change;
    set(change);
    return change;
}

LiveState start_state() {
    // The default PipelineSettings' switches with recording off, so every test starts from the
    // same state.
    return LiveState{.switches = switches_of(PipelineSettings{}), .recording = false};
}

// Each row lists the look names seen after each next_look step. With a file loaded, File sits
// between None and TealAndOrange, making the walk one step longer.
TEST(LiveChange, NextLookWalksThePresetsThenTheFile) {
    struct Case {
        bool has_file;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {false, {"WarmStudio", "CleanMinimal", "FilmPunch", "None", "TealAndOrange"}},
        {true, {"WarmStudio", "CleanMinimal", "FilmPunch", "None", "File", "TealAndOrange"}},
    };
    for (const Case& c : cases) {
        LiveState state = start_state();
        for (const std::string& name : c.names) {
            // The state is carried forward, so each step moves from the previous step's look.
            state =
                apply_change(state, make([](LiveChange& c) { c.next_look = true; }), c.has_file);
            EXPECT_EQ(look_name(state.switches), name) << c.has_file;
        }
    }
}

// look_file is ignored when no file is loaded. A preset chosen afterwards clears lut_file.
TEST(LiveChange, FileLookOnlyWithAFile) {
    const LiveChange file = make([](LiveChange& c) { c.look_file = true; });
    EXPECT_FALSE(apply_change(start_state(), file, false).switches.lut_file);
    const LiveState with = apply_change(start_state(), file, true);
    EXPECT_TRUE(with.switches.lut_file);
    // A preset afterwards replaces the file's look.
    EXPECT_FALSE(
        apply_change(with, make([](LiveChange& c) { c.look = LutPreset::FilmPunch; }), true)
            .switches.lut_file);
}

TEST(LiveChange, FlipsSetOrToggle) {
    LiveState state = start_state();
    const LiveChange flip = make([](LiveChange& c) {
        c.gaze = Flip::Toggle;
        c.framing = Flip::Off;
    });
    // Toggle inverts gaze, which starts on, while Off sets framing off whatever its value.
    state = apply_change(state, flip, false);
    EXPECT_FALSE(state.switches.gaze_correction);
    EXPECT_FALSE(state.switches.auto_framing);
    // Applying the same change again turns gaze back on, while Off leaves framing off, since
    // setting is idempotent and toggling is not.
    state = apply_change(state, flip, false);
    EXPECT_TRUE(state.switches.gaze_correction);
    EXPECT_FALSE(state.switches.auto_framing);
    state = apply_change(state, make([](LiveChange& c) {
                             c.next_detector = true;
                             c.recording = Flip::On;
                         }),
                         false);
    // next_detector moves from the default detector to Cascade, and Flip::On sets recording.
    EXPECT_EQ(state.switches.face_detector, FaceDetectorKind::Cascade);
    EXPECT_TRUE(state.recording);
}

// Only differing settings are listed, in describe_change's own order. Here that is Look, Gaze,
// Framing zoom, Skin, although skin was set before framing_zoom. The zoom is printed with two
// decimals, and an unchanged state gives an empty string.
TEST(LiveChange, DescribesWhatChanged) {
    const LiveState before = start_state();
    LiveChange change;
    change.look = LutPreset::WarmStudio;
    change.gaze = Flip::Off;
    change.skin = Flip::Off;
    change.framing_zoom = 2.0f;
    EXPECT_EQ(describe_change(before, apply_change(before, change, false)),
              "Look: WarmStudio, Gaze: OFF, Framing zoom: 2.00, Skin: OFF");
    EXPECT_EQ(describe_change(before, before), "");
}

TEST(LiveChange, ParsesThePagesChanges) {
    // The page uses short names: "film" becomes FilmPunch and "cascade" becomes Cascade, and
    // booleans become Flip::On or Flip::Off.
    const Result<LiveChange> all = parse_change(
        R"({"look":"film","gaze":false,"gaze_strength":0.5,"framing":true,"framing_zoom":2.4,)"
        R"("framing_speed":0.01,"framing_dead_zone":0,"detector":"cascade","skin":false,)"
        R"("relight":true,"recording":true,"snapshot":true})");
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(all->look, LutPreset::FilmPunch);
    EXPECT_EQ(all->gaze, Flip::Off);
    EXPECT_EQ(all->gaze_strength, 0.5f);
    EXPECT_EQ(all->framing, Flip::On);
    EXPECT_EQ(all->framing_zoom, 2.4f);
    EXPECT_EQ(all->framing_speed, 0.01f);
    EXPECT_EQ(all->framing_dead_zone, 0.0f);
    EXPECT_EQ(all->detector, FaceDetectorKind::Cascade);
    EXPECT_EQ(all->skin, Flip::Off);
    EXPECT_EQ(all->relight, Flip::On);
    EXPECT_EQ(all->recording, Flip::On);
    EXPECT_TRUE(all->snapshot);
    // "file" sets look_file rather than a preset in look.
    EXPECT_TRUE(parse_change(R"({"look":"file"})")->look_file);
}

// Each message names the setting and what it accepts. The ranges are: gaze_strength and
// framing_dead_zone 0 to 1, framing_zoom 0.5 to 2.4, and framing_speed 0.01 to 1, so 0 is refused.
// snapshot accepts only true. The escape character in a key is shown as \x1B, while an array and
// empty input share one message.
TEST(LiveChange, RefusesWhatItDoesNotTake) {
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"look":"sepia"})", "Unknown look 'sepia'"},
        {R"({"look":1})", "look takes a look's name"},
        {R"({"gaze_strength":-0.1})", "gaze_strength takes a number from 0 to 1"},
        {R"({"framing_zoom":0.4})", "framing_zoom takes a number from 0.5 to 2.4"},
        {R"({"framing_speed":0})", "framing_speed takes a number from 0.01 to 1"},
        {R"({"framing_dead_zone":1.01})", "framing_dead_zone takes a number from 0 to 1"},
        {R"({"skin":"no"})", "skin takes true or false"},
        {R"({"detector":"dnn"})", "detector takes skin or cascade"},
        {R"({"snapshot":false})", "snapshot takes true"},
        {R"({"\u001b[2J":1})", "Unknown setting '\\x1B[2J'"},
        {R"(["look"])", "a change is a JSON object"},
        {"", "a change is a JSON object"},
    };
    for (const auto& c : cases) {
        const Result<LiveChange> change = parse_change(c.json);
        // Stops at the first accepted input, before error() is read on a result that holds a
        // value.
        ASSERT_FALSE(change) << c.json;
        EXPECT_EQ(change.error().message(), c.error);
    }
}

// Checks the key bindings: 'l' gives next look, 'g' and 'r' toggle gaze and recording, 's' takes a
// snapshot and '?' asks for help. Unmapped keys, including Ctrl+C's '\x03', give no change. Help
// lines have three spaces, the key, two spaces and the text.
TEST(LiveChange, KeysAndTheirList) {
    EXPECT_TRUE(change_for_key('l')->next_look);
    EXPECT_EQ(change_for_key('g')->gaze, Flip::Toggle);
    EXPECT_EQ(change_for_key('r')->recording, Flip::Toggle);
    EXPECT_TRUE(change_for_key('s')->snapshot);
    EXPECT_TRUE(change_for_key('?')->key_help);
    EXPECT_FALSE(change_for_key('x'));
    EXPECT_FALSE(change_for_key('\x03'));
    const std::string help = key_help_text();
    for (const char* line :
         {"   l  next look\n", "   d  face detector\n", "   ?  list these keys\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace cinlume
