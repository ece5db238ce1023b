#include "main/session.hpp"
#include "image/canvas.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "capture/virtual_camera.hpp"
#include "main/command_line.hpp"
#include "main/console_width.hpp"
#include "main/platform.hpp"
#include "main/writers.hpp"

namespace cinlume {
namespace {

// Pause after every frame; the loop period is this plus the frame's processing time.
constexpr std::chrono::milliseconds FRAME_WAIT{16};
// The snapshot is taken of this processed frame (counting from 1).
constexpr std::uint64_t SNAPSHOT_FRAME = 5;

void print_fatal(const Error& error) {
    fmt::print(stderr, "Error: {}\n", error.message());
}

void flush_stdout() {
    // A failing flush of the console is of no consequence to the session.
    [[maybe_unused]] const int ignored = std::fflush(stdout);
}

void list_devices() {
    fmt::print("📷 Scanning for system video camera devices...\n");
    flush_stdout();
    const ConsoleText text = device_listing_text(query_devices());
    fmt::print("{}", text.out);
    fmt::print(stderr, "{}", text.err);
}

}  // namespace

std::string banner_text() {
    const std::string rule(65, '=');
    return fmt::format(
        "{0}\n"
        "🎥 Cinlume: Virtual Cameraman & Gaze Correction Engine\n"
        "   - 🎯 Auto-Framing & Smart Face Tracking (EMA Motion Damped PTZ)\n"
        "   - 👁️ AI Eye Contact Correction (Teleprompter Iris Warping)\n"
        "   - ✨ Edge-Preserving Skin Filter & Studio Relighting\n"
        "   - 🎨 Real-Time 3D LUT Trilinear Color Grading\n"
        "{0}\n"
        "\n",
        rule);
}

std::string mode_line(const StudioConfig& config) {
    if (config.use_virtual_camera) {
        return "💡 Mode: Virtual Camera Simulator (Deterministic 1080p Studio Subject)\n";
    }
    return fmt::format("📷 Mode: Physical Hardware Camera [Index: {}]\n", config.camera_index);
}

std::string config_block(const StudioConfig& config) {
    // fmt writes non-finite strengths as "inf", "-inf" and "nan".
    return fmt::format(
        "⚙️ Studio Configuration:\n"
        "   ├─ Canvas Output:     1280x720 (720p 60fps capable)\n"
        "   ├─ Auto-Framing PTZ:  {}\n"
        "   ├─ Gaze Correction:   {} (Strength: {:.2f})\n"
        "   ├─ Skin Smoothing:    ENABLED (Edge-Preserving Guided Filter)\n"
        "   └─ 3D LUT Preset:     {}\n",
        config.auto_framing ? "ENABLED (EMA Motion Damped)" : "DISABLED",
        config.gaze_correction ? "ENABLED" : "DISABLED", config.gaze_strength,
        preset_name(config.lut_preset));
}

void format_status_line(fmt::memory_buffer& out, const FrameStats& stats, bool auto_framing) {
    fmt::format_to(std::back_inserter(out),
                   "\r🎬 [Frame: {:06}] {:4.1f} FPS | Latency: {:4.1f} ms | Face: {} | Gaze: {} | "
                   "Cameraman: [{}] ",
                   stats.frame_number, stats.fps, stats.latency_ms,
                   stats.face_tracked ? "TRACKED" : "SEARCHING",
                   stats.gaze_corrected ? "CORRECTED" : "BYPASS",
                   auto_framing ? "AUTO-PTZ" : "STATIC");
}

void fit_to_terminal(fmt::memory_buffer& line, std::FILE* stream) {
    const std::optional<std::size_t> columns = terminal_columns(stream);
    if (!columns)
        return;
    // One column short of the width: a character in the last column makes some consoles
    // (Windows') move to the next line at once.
    line.resize(prefix_within_columns(std::string_view(line.data(), line.size()), *columns - 1));
}

std::string status_line(const FrameStats& stats, bool auto_framing) {
    fmt::memory_buffer out;
    format_status_line(out, stats, auto_framing);
    return fmt::to_string(out);
}

ConsoleText device_listing_text(const Result<std::vector<DeviceInfo>>& devices) {
    ConsoleText text;
    if (!devices) {
        text.err = fmt::format("❌ Failed to query camera devices: {}\n", devices.error().message());
    } else if (devices->empty()) {
        text.out = "⚠️ No physical video camera devices detected.\n";
    } else {
        for (const DeviceInfo& device : *devices) {
            text.out += fmt::format("   [{}] {}\n", device.index, device.name);
        }
    }
    return text;
}

Result<void> ensure_output_dir(const std::filesystem::path& dir) {
    if (dir.empty())
        return {};
    std::error_code ec;
    if (std::filesystem::exists(dir, ec))
        return {};
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return fail(ec.message());
    return {};
}

int run_session(const StudioConfig& config, std::unique_ptr<CameraSource> camera) {
    VideoPipeline pipeline(pipeline_settings(config), std::move(camera));
    if (auto started = pipeline.start(); !started) {
        print_fatal(started.error());
        return EXIT_FATAL;
    }
    // On failure the camera is released by the pipeline's destruction, without a stop.
    if (auto created = ensure_output_dir(config.output_dir); !created) {
        print_fatal(created.error());
        return EXIT_FATAL;
    }
    const FrameRecorder recorder(config.output_dir);
    fmt::print("\n🔴 Live Studio Pipeline Active! [Press Ctrl+C to stop]\n\n");
    flush_stdout();

    std::uint64_t frames_processed = 0;
    const std::uint64_t record_limit =
        config.record_frames.value_or(std::numeric_limits<std::uint64_t>::max());
    StopListener stop_listener;
    for (;;) {
        // A listener that cannot be installed counts as a stop request.
        const Result<WaitOutcome> waited = stop_listener.wait(FRAME_WAIT);
        if (!waited || *waited == WaitOutcome::Stop) {
            fmt::print("\n\n⏹️ Received Stop Signal (Ctrl+C). Finalizing Studio session...\n");
            break;
        }

        Result<ProcessedFrame> processed = pipeline.process_frame();
        if (!processed) {
            flush_stdout();
            fmt::print(stderr, "\n⚠️ Frame processing error: {}\n",
                       processed.error().message());
            break;
        }
        ++frames_processed;

        // Formatted in a buffer on the stack: the line fits, so no frame allocates for it.
        fmt::memory_buffer line;
        format_status_line(line, processed->stats, config.auto_framing);
        fit_to_terminal(line, stdout);
        std::fwrite(line.data(), 1, line.size(), stdout);
        flush_stdout();

        if (config.snapshot_path && frames_processed == SNAPSHOT_FRAME) {
            fmt::print("\n📸 Saving styled snapshot to: {}\n",
                       path_to_utf8(*config.snapshot_path));
            flush_stdout();
            if (auto saved = save_snapshot(processed->canvas, *config.snapshot_path); !saved) {
                fmt::print(stderr, "❌ Failed to save snapshot: {}\n", saved.error().message());
            }
        }
        if (config.record_frames) {
            // A frame that cannot be written is simply missing from the sequence.
            [[maybe_unused]] const auto written =
                recorder.write_frame(processed->canvas, frames_processed);
        }
        if (frames_processed >= record_limit) {
            fmt::print("\n\n⏱️ Recorded specified frame count ({}). Done.\n", record_limit);
            break;
        }
    }

    if (auto stopped = pipeline.stop(); !stopped) {
        print_fatal(stopped.error());
        return EXIT_FATAL;
    }
    fmt::print("\n✅ Studio session closed. Total frames processed: {}\n\n", frames_processed);
    flush_stdout();
    return EXIT_OK;
}

int run_studio(std::span<const std::string> args) {
    fmt::print("{}", banner_text());
    const CommandRequest request = parse_command_line(args);
    if (std::holds_alternative<ShowHelp>(request)) {
        print_usage();
        return EXIT_OK;
    }
    if (std::holds_alternative<ListDevices>(request)) {
        list_devices();
        return EXIT_OK;
    }
    const StudioConfig& config = std::get<Run>(request).config;
    fmt::print("{}", mode_line(config));
    std::unique_ptr<CameraSource> camera;
    if (config.use_virtual_camera) {
        camera = std::make_unique<VirtualCamera>(CANVAS_WIDTH, CANVAS_HEIGHT);
    } else {
        camera = std::make_unique<PhysicalCamera>(config.camera_index, CANVAS_WIDTH, CANVAS_HEIGHT);
    }
    fmt::print("{}", config_block(config));
    flush_stdout();
    return run_session(config, std::move(camera));
}

}  // namespace cinlume
