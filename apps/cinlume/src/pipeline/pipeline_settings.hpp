#pragma once

#include <memory>

#include "gaze/gaze_warp.hpp"
#include "grading/lut3d.hpp"
#include "grading/lut_preset.hpp"
#include "tracking/cascade_face_detector.hpp"
#include "tracking/framing_settings.hpp"

namespace cinlume {

// What the stage chain is built with: the switches of the command line that reach the stages.
struct PipelineSettings {
    LutPreset lut_preset = LutPreset::TealAndOrange;
    bool auto_framing = true;
    bool gaze_correction = true;
    float gaze_strength = DEFAULT_GAZE_STRENGTH;
    // A look read from a file; when set it grades instead of lut_preset.
    std::shared_ptr<const LutTable> lut_table{};
    // Split the per-pixel passes with a second thread when the machine has more than one
    // processor; off runs every pass on the calling thread.
    bool band_worker = true;
    // With band_worker: overlap frames instead of splitting rows, a frame finished on the second
    // thread while the next one is captured and framed. For footage read as fast as it can be,
    // where throughput counts, not the latency of one frame.
    bool overlap_frames = false;
    // The detector on the captured frame; the cascade one loads `face_model` when started.
    FaceDetectorKind face_detector = FaceDetectorKind::Skin;
    std::filesystem::path face_model = default_face_model();
    // How the cameraman frames and moves.
    FramingSettings framing;
    // The skin smoothing and key-light stages (the program always runs both).
    bool skin_smoothing = true;
    bool relight = true;
};

}  // namespace cinlume
