#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "capture/camera_source.hpp"
#include "capture/physical_camera.hpp"
#include "cinlume/error.hpp"
#include "main/session_streams.hpp"
#include "main/studio_config.hpp"
#include "pipeline/video_pipeline.hpp"

namespace cinlume {

// Exit statuses of the program.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FATAL = 1;
// The session ran to its end, but frames of the recording could not be written.
inline constexpr int EXIT_FRAMES_LOST = 2;

// The whole program after console set-up: banner, command line, then usage, device listing or
// a studio session. Takes the argument list (element 0 is the program path); returns the exit
// status. Console text goes to standard output and standard error.
int run_studio(std::span<const std::string> args);

// A studio session from the pipeline build on (the mode line and configuration block are already
// printed): start, output directory, frame loop, shutdown. `lut_table`, when set, is the look read
// from config.lut_file. `streams` names the footage source among the camera and a handed-over
// standard output. Returns the exit status.
int run_session(const StudioConfig& config, std::unique_ptr<CameraSource> camera,
                std::shared_ptr<const LutTable> lut_table = nullptr,
                const SessionStreams& streams = {});

// --export-lut: writes the preset's table as a .cube file to `path`; prints what it wrote.
Result<void> export_lut(LutPreset preset, const std::filesystem::path& path);

// Creates `dir` with its missing parents when nothing exists at that path (an existing file counts
// as existing; an empty path is the working directory). Errors carry the system's text.
Result<void> ensure_output_dir(const std::filesystem::path& dir);

// Console texts, line breaks included.
std::string banner_text();
std::string mode_line(const StudioConfig& config);
// `footage_canvas`: the size of footage processed without auto-framing, which stays the
// canvas's size; the fixed canvas line otherwise.
std::string config_block(
    const StudioConfig& config,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> footage_canvas = {});
// The self-rewriting status line: starts with a carriage return, no line break.
std::string status_line(const FrameStats& stats, bool auto_framing);
// The same, appended to `out`.
void format_status_line(fmt::memory_buffer& out, const FrameStats& stats, bool auto_framing);
// When `stream` is a terminal too narrow for the line, cuts it to fit (the carriage return would
// otherwise rewrite only its wrapped tail); otherwise leaves it exactly as it is.
void fit_to_terminal(fmt::memory_buffer& line, std::FILE* stream);

// What the device listing writes to standard output and to standard error.
struct ConsoleText {
    std::string out;
    std::string err;
};
ConsoleText device_listing_text(const Result<std::vector<DeviceInfo>>& devices);

}  // namespace cinlume
