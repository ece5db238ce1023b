#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "grading/lut_preset.hpp"

namespace cinlume {

// The parsed options; built once by parse_command_line and read-only afterwards.
struct StudioConfig {
    bool use_virtual_camera = true;
    std::uint32_t camera_index = 0;
    LutPreset lut_preset = LutPreset::TealAndOrange;
    bool auto_framing = true;
    bool gaze_correction = true;
    float gaze_strength = 0.85f;
    std::optional<std::filesystem::path> snapshot_path;
    std::optional<std::uint64_t> record_frames;
    std::filesystem::path output_dir = "video_records";

    static StudioConfig defaults() { return {}; }
};

}  // namespace cinlume
