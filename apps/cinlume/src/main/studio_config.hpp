#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "control/control_server.hpp"
#include "gaze/gaze_warp.hpp"
#include "grading/lut_preset.hpp"
#include "pipeline/pipeline_settings.hpp"
#include "yuv/yuv_picture.hpp"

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
    // --no-skin, --no-relight: footage graded alone.
    bool skin_smoothing = true;
    bool relight = true;
    std::optional<std::filesystem::path> snapshot_path;
    std::optional<std::uint64_t> record_frames;
    std::filesystem::path output_dir = "video_records";
    // Installed in the background while the session runs.
    std::optional<UpdateRequest> live_update;
    // Physical camera: its fastest 1280x720 mode whatever the format, not uncompressed first.
    bool prefer_frame_rate = false;
    // A .cube file to grade with instead of the preset (--lut-file).
    std::optional<std::filesystem::path> lut_file;
    // Write the preset's table to this .cube file and exit (--export-lut).
    std::optional<std::filesystem::path> export_lut;
    // Footage and streams. "-" as a path: standard input or output.
    std::optional<std::filesystem::path> input_path;  // YUV4MPEG2 footage instead of a camera
    bool realtime = false;                            // pace footage at its frame rate
    std::optional<std::filesystem::path> y4m_path;    // YUV4MPEG2 stream of the canvases
    ChromaLayout y4m_chroma = ChromaLayout::C420;     // C420 or C444
    // A video output device (a v4l2loopback node) that gets every canvas (--v4l2-out).
    std::optional<std::filesystem::path> v4l2_out;
    FaceDetectorKind face_detector = FaceDetectorKind::Skin;
    std::filesystem::path face_model = default_face_model();
    FramingSettings framing;
    // Serve the control page here while the session runs (--control).
    std::optional<ControlAddress> control;

    static StudioConfig defaults() { return {}; }
};

// The settings the stage chain is built with, from the parsed options.
inline PipelineSettings pipeline_settings(const StudioConfig& config) {
    return PipelineSettings{.lut_preset = config.lut_preset,
                            .auto_framing = config.auto_framing,
                            .gaze_correction = config.gaze_correction,
                            .gaze_strength = config.gaze_strength,
                            .skin_smoothing = config.skin_smoothing,
                            .relight = config.relight,
                            // Footage read as fast as it goes wants throughput, not latency.
                            .overlap_frames = config.input_path.has_value() && !config.realtime,
                            .face_detector = config.face_detector,
                            .face_model = config.face_model,
                            .framing = config.framing};
}

}  // namespace cinlume
