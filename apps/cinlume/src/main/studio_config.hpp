#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "gaze/gaze_warp.hpp"
#include "grading/lut_preset.hpp"
#include "pipeline/pipeline_settings.hpp"

namespace cinlume {

// An update to install: where its record is (a JSON file or an http(s) URL) and, optionally, a
// PEM bundle of trusted roots to use instead of the system's for the record and the download.
struct UpdateRequest {
    std::string record;
    std::string ca_file;
    friend bool operator==(const UpdateRequest&, const UpdateRequest&) = default;
};

// The parsed options; built once by parse_command_line and read-only afterwards.
struct StudioConfig {
    bool use_virtual_camera = true;
    std::uint32_t camera_index = 0;
    LutPreset lut_preset = LutPreset::TealAndOrange;
    bool auto_framing = true;
    bool gaze_correction = true;
    float gaze_strength = DEFAULT_GAZE_STRENGTH;
    std::optional<std::filesystem::path> snapshot_path;
    std::optional<std::uint64_t> record_frames;
    std::filesystem::path output_dir = "video_records";
    // Installed in the background while the session runs.
    std::optional<UpdateRequest> live_update;
    FramingSettings framing;

    static StudioConfig defaults() { return {}; }
};

// The settings the stage chain is built with, from the parsed options.
inline PipelineSettings pipeline_settings(const StudioConfig& config) {
    return PipelineSettings{.lut_preset = config.lut_preset,
                            .auto_framing = config.auto_framing,
                            .gaze_correction = config.gaze_correction,
                            .gaze_strength = config.gaze_strength,
                            .framing = config.framing};
}

}  // namespace cinlume
