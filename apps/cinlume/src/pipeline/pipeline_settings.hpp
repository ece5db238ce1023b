#pragma once

#include "gaze/gaze_warp.hpp"
#include "grading/lut_preset.hpp"
#include "tracking/framing_settings.hpp"

namespace cinlume {

// What the stage chain is built with: the switches of the command line that reach the stages.
struct PipelineSettings {
    LutPreset lut_preset = LutPreset::TealAndOrange;
    bool auto_framing = true;
    bool gaze_correction = true;
    float gaze_strength = DEFAULT_GAZE_STRENGTH;
    // Split the per-pixel passes with a second thread when the machine has more than one
    // processor; off runs every pass on the calling thread.
    bool band_worker = true;
    // How the cameraman frames and moves.
    FramingSettings framing;
};

}  // namespace cinlume
