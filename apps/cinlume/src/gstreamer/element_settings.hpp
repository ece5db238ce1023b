#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cinlume/error.hpp"
#include "gaze/gaze_warp.hpp"
#include "grading/lut3d.hpp"
#include "grading/lut_preset.hpp"
#include "pipeline/pipeline_settings.hpp"
#include "tracking/cascade_face_detector.hpp"
#include "tracking/framing_settings.hpp"

namespace cinlume {

// The element's properties, as set: the studio's switches, with the framing options kept as
// given so that they apply over the detector's profile as the command line's do.
struct ElementSettings {
    LutPreset look = LutPreset::TealAndOrange;
    // A .cube file that grades instead of the look; empty: none.
    std::string lut_file;
    bool gaze = true;
    float gaze_strength = DEFAULT_GAZE_STRENGTH;
    bool framing = true;
    FramingChoices framing_choices;
    FaceDetectorKind face_detector = FaceDetectorKind::Skin;
    // A model word (lbp, haar) or an XML file; empty: the default model.
    std::string face_model;
    bool skin = true;
    bool relight = true;

    // The cameraman's settings: the choices over the detector's profile.
    FramingSettings framing_settings() const {
        return framing_choices.over(framing_profile(face_detector == FaceDetectorKind::Cascade));
    }
    // The chain's settings, grading with `lut_table` (the lut_file's table) when given. One
    // thread beside the caller splits the per-pixel passes; frames never overlap, as an element
    // hands each buffer on before it takes the next.
    PipelineSettings pipeline_settings(std::shared_ptr<const LutTable> lut_table) const;
};

// The lut_file's table, read each time the file name changes.
class LutFileCache {
  public:
    // The table of `file` (none for an empty name), or the reader's error.
    Result<std::shared_ptr<const LutTable>> table_for(const std::string& file);

  private:
    std::optional<std::string> file_;
    std::shared_ptr<const LutTable> table_;
};

}  // namespace cinlume
