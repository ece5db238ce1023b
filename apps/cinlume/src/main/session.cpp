#include "main/session.hpp"
#include "image/canvas.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "cinlume/os_error.hpp"

#include <fmt/format.h>

#include "capture/virtual_camera.hpp"
#include "cinlume/console.hpp"
#include "control/live_control.hpp"
#include "control/terminal_keys.hpp"
#include "grading/cube_file.hpp"
#include "main/build_identity.hpp"
#include "main/command_line.hpp"
#include "main/console.hpp"
#include "main/console_width.hpp"
#include "main/platform.hpp"
#include "main/update_command.hpp"
#include "main/writers.hpp"

namespace cinlume {
namespace {

// Pause after every frame; the loop period is this plus the frame's processing time.
constexpr std::chrono::milliseconds FRAME_WAIT{16};
// How long before the end of a pause the band worker is woken, so that it is running when the
// frame starts (it then spins, on a core of its own, until the frame's first band).
constexpr std::chrono::milliseconds WORKER_LEAD{2};
// The snapshot is taken of this processed frame (counting from 1).
constexpr std::uint64_t SNAPSHOT_FRAME = 5;

void print_fatal(const Error& error) {
    console_print(stderr, "Error: {}\n", error.message());
}

void flush_stdout() {
    // A failing flush of the console is of no consequence to the session.
    console_flush(stdout);
}

void report_stream_stopped(const Error& error) {
    flush_stdout();
    console_print(stderr, "\n\n❌ Stream output stopped: {}\n", error.message());
}

void list_devices() {
    console_print(stdout, "📷 Scanning for system video camera devices...\n");
    flush_stdout();
    const ConsoleText text = device_listing_text(query_devices());
    console_print(stdout, "{}", text.out);
    console_print(stderr, "{}", text.err);
}

// The steering of a running session: its control page and its terminal keys, each when there
// is one.
struct Steering {
    ControlHub hub;
    LiveControl control;
    std::unique_ptr<ControlServer> server;
    std::unique_ptr<TerminalKeys> keys;
    // The last change, shown at the end of the status line once there is one.
    std::string note;

    Steering(const LiveState& initial, bool has_file)
        : hub(initial, has_file), control(hub, initial, has_file) {}
};

Result<std::unique_ptr<Steering>> start_steering(const StudioConfig& config,
                                                 const VideoPipeline& pipeline) {
    auto steering = std::make_unique<Steering>(
        LiveState{.switches = pipeline.switches(), .recording = config.record_frames.has_value()},
        config.lut_file.has_value());
    if (config.control) {
        auto server =
            ControlServer::start(*config.control, steering->hub, [](const PreviewPicture& picture) {
                return encode_jpeg(picture.width, picture.height, picture.rgb);
            });
        if (!server)
            return std::unexpected(std::move(server.error()));
        steering->server = std::move(*server);
    }
    // Footage read from standard input leaves the terminal alone.
    const bool stdin_is_footage = config.input_path && is_standard_stream(*config.input_path);
    if (!stdin_is_footage) {
        steering->keys = TerminalKeys::start([hub = &steering->hub](char key) {
            if (const std::optional<LiveChange> change = change_for_key(key))
                hub->submit(*change);
        });
    }
    if (!steering->server && !steering->keys)
        return nullptr;
    return steering;
}

std::filesystem::path snapshot_now_path(const StudioConfig& config, std::uint64_t frame) {
    return config.output_dir / fmt::format("snapshot_{:06}.png", frame);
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

Result<void> export_lut(LutPreset preset, const std::filesystem::path& path) {
    const Lut3d lut = Lut3d::build(preset, KernelVariant::Reference);
    const std::string text = cube_text(lut, fmt::format("Cinlume {}", preset_name(preset)));
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()};
    // Written beside the file and renamed over it when complete: a failed export (a full disk)
    // leaves an existing file as it was. Devices such as /dev/stdout are written directly.
    const auto paths = replacement_paths(path, "cube");
    const auto written = paths ? replace_file(paths->target, paths->temporary,
                                              [&](const std::filesystem::path& target) {
                                                  return write_file(target, bytes);
                                              })
                               : write_file(path, bytes);
    if (!written)
        return fail(fmt::format("Cannot write the LUT file {}: {}", path_to_utf8(path),
                                written.error().message()),
                    written.error());
    console_print(stdout, "🎨 Exported the {} look ({}x{}x{}) to: {}\n", preset_name(preset),
                  lut.size(), lut.size(), lut.size(), path_to_utf8(path));
    flush_stdout();
    return {};
}

std::string config_block(const StudioConfig& config,
                         std::optional<std::pair<std::uint32_t, std::uint32_t>> footage_canvas) {
    // A file look replaces the preset's line, naming the file.
    const std::string lut_line =
        config.lut_file
            ? fmt::format("   └─ 3D LUT File:       {}\n", path_to_utf8(*config.lut_file))
            : fmt::format("   └─ 3D LUT Preset:     {}\n", preset_name(config.lut_preset));
    const std::string canvas_line =
        footage_canvas ? fmt::format("   ├─ Canvas Output:     {}x{} (the footage's own size)\n",
                                     footage_canvas->first, footage_canvas->second)
                       : std::string("   ├─ Canvas Output:     1280x720 (720p 60fps capable)\n");
    // fmt writes non-finite strengths as "inf", "-inf" and "nan".
    return fmt::format(
        "⚙️ Studio Configuration:\n"
        "{}"
        "   ├─ Auto-Framing PTZ:  {}\n"
        "   ├─ Gaze Correction:   {} (Strength: {:.2f})\n"
        "   ├─ Skin Smoothing:    {}\n"
        "{}"
        "{}",
        canvas_line, config.auto_framing ? "ENABLED (EMA Motion Damped)" : "DISABLED",
        config.gaze_correction ? "ENABLED" : "DISABLED", config.gaze_strength,
        config.skin_smoothing ? "ENABLED (Edge-Preserving Guided Filter)" : "DISABLED",
        // Only the added switch names relighting: the default block stays as it is.
        config.relight ? "" : "   ├─ Studio Relight:    DISABLED\n", lut_line);
}

void format_status_line(fmt::memory_buffer& out, const FrameStats& stats, bool auto_framing) {
    fmt::format_to(std::back_inserter(out),
                   "\r🎬 [Frame: {:06}] {:4.1f} FPS | Latency: {:4.1f} ms | Face: {} | Gaze: {} | "
                   "Cameraman: [{}] ",
                   stats.frame_number, stats.fps, stats.latency_ms,
                   stats.face_tracked ? "TRACKED" : "SEARCHING",
                   stats.gaze_corrected ? "CORRECTED" : "BYPASS",
                   auto_framing ? "AUTO-PTZ" : "STATIC");
    if (stats.dropped_frames != 0)
        fmt::format_to(std::back_inserter(out), "| Dropped: {} ", stats.dropped_frames);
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

int run_session(const StudioConfig& config, std::unique_ptr<CameraSource> camera,
                std::shared_ptr<const LutTable> lut_table, const SessionStreams& streams) {
    PipelineSettings settings = pipeline_settings(config);
    settings.lut_table = std::move(lut_table);
    VideoPipeline pipeline(settings, std::move(camera));
    settings.lut_table.reset();  // the pipeline keeps its own table: a large file's goes now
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
    const FootageSource* const footage = streams.footage;
    if (footage != nullptr)
        console_print(stdout, "{}", footage_line(*footage));
    auto outputs = StreamOutputs::open(config, streams);
    if (!outputs) {
        print_fatal(outputs.error());
        return EXIT_FATAL;
    }
    if (const VideoDeviceOutput* device = outputs->video_device())
        console_print(stdout, "{}", video_device_line(*device));
    auto steering = start_steering(config, pipeline);
    if (!steering) {
        print_fatal(steering.error());
        return EXIT_FATAL;
    }
    if (*steering && (*steering)->server)
        console_print(stdout, "🎛️ Control page: {}\n", (*steering)->server->url());
    console_print(stdout, "\n🔴 Live Studio Pipeline Active! [Press Ctrl+C to stop]\n\n");
    flush_stdout();
    // Its console lines take a line of their own between status lines.
    std::optional<BackgroundUpdate> update;
    if (config.live_update) {
        update.emplace(*config.live_update);
    }

    std::uint64_t frames_processed = 0;
    const std::uint64_t record_limit =
        config.record_frames.value_or(std::numeric_limits<std::uint64_t>::max());
    RecordingTally tally;
    int exit_status = EXIT_OK;
    const FramePacer pacer(config, footage, FRAME_WAIT);
    const auto loop_started = std::chrono::steady_clock::now();
    StopListener stop_listener;
    for (;;) {
        // A listener that cannot be installed counts as a stop request. The band worker is woken
        // a little before the pause ends: a thread that has slept for the whole pause takes
        // about a millisecond to run again, longer than the frame leaves it.
        const std::chrono::milliseconds pause = pacer.wait_before(frames_processed);
        const std::chrono::milliseconds lead = std::min(pause, WORKER_LEAD);
        Result<WaitOutcome> waited = stop_listener.wait(pause - lead);
        if (lead.count() > 0 && waited && *waited == WaitOutcome::Timer) {
            pipeline.get_ready();
            waited = stop_listener.wait(lead);
        }
        if (!waited || *waited == WaitOutcome::Stop) {
            console_print(
                stdout, "\n\n⏹️ Received Stop Signal (Ctrl+C). Finalizing Studio session...\n");
            break;
        }

        LiveControl::Boundary boundary;
        if (*steering) {
            Steering& steer = **steering;
            boundary = steer.control.before_frame(pipeline);
            if (!boundary.changed.empty())
                steer.note = boundary.changed;
            if (!boundary.error.empty())
                write_console_line(stderr, fmt::format("⚠️ {}", boundary.error));
            if (boundary.key_help)
                write_console_line(stdout, key_help_text());
        }
        Result<ProcessedFrame> processed = pipeline.process_frame();
        // A stop request also ends a capture that is waiting for the camera.
        if (!processed && stop_listener.wait(std::chrono::milliseconds(0)) == WaitOutcome::Stop) {
            console_print(
                stdout, "\n\n⏹️ Received Stop Signal (Ctrl+C). Finalizing Studio session...\n");
            break;
        }
        if (!processed) {
            flush_stdout();
            if (footage != nullptr && footage->at_end()) {
                console_print(stdout, "\n\n🏁 End of footage after {} frames. Done.\n",
                              frames_processed);
                if (config.record_frames && frames_processed < record_limit) {
                    console_print(stdout, "📼 Footage ended: {} of {} frames recorded.\n",
                                  tally.written(), record_limit);
                }
                break;
            }
            if (footage != nullptr)
                exit_status = EXIT_STREAM;  // the footage could not be read to its end
            console_print(stderr, "\n⚠️ Frame processing error: {}\n",
                          processed.error().message());
            break;
        }
        ++frames_processed;

        // Formatted in a buffer on the stack: the line fits, so no frame allocates for it.
        fmt::memory_buffer line;
        format_status_line(line, processed->stats, config.auto_framing);
        if (footage != nullptr && footage->total_frames()) {
            const std::string progress =
                footage_progress(frames_processed, *footage->total_frames(),
                                 std::chrono::steady_clock::now() - loop_started);
            line.append(progress.data(), progress.data() + progress.size());
        }
        if (*steering && !(*steering)->note.empty())
            fmt::format_to(std::back_inserter(line), "| 🎛️ {} ", (*steering)->note);
        fit_to_terminal(line, stdout);
        write_status_line(std::string_view(line.data(), line.size()));

        if (config.snapshot_path && frames_processed == SNAPSHOT_FRAME) {
            // Ends the status line with its line break first.
            write_console_line(stdout, fmt::format("📸 Saving styled snapshot to: {}",
                                                   path_to_utf8(*config.snapshot_path)));
            if (auto saved = save_snapshot(processed->canvas, *config.snapshot_path); !saved) {
                console_print(stderr, "❌ Failed to save snapshot: {}\n", saved.error().message());
            }
        }
        if (boundary.snapshot) {
            const std::filesystem::path path = snapshot_now_path(config, frames_processed);
            write_console_line(
                stdout, fmt::format("📸 Saving styled snapshot to: {}", path_to_utf8(path)));
            if (auto saved = save_snapshot(processed->canvas, path); !saved)
                console_print(stderr, "❌ Failed to save snapshot: {}\n", saved.error().message());
        }
        const bool recording =
            *steering ? (*steering)->control.state().recording : config.record_frames.has_value();
        if (recording) {
            // A frame that cannot be written is reported and counted; recording goes on.
            if (auto written = recorder.write_frame(processed->canvas, frames_processed)) {
                tally.frame_written();
            } else {
                const std::string report =
                    tally.frame_lost(recorder.frame_path(frames_processed), written.error());
                if (!report.empty())
                    write_console_line(stderr, report);  // ends the status line first
            }
        }
        if (*steering)
            (*steering)->control.after_frame(*processed, pipeline, tally.written());
        if (auto sent = outputs->send(std::move(processed->canvas)); !sent) {
            report_stream_stopped(sent.error());
            exit_status = EXIT_STREAM;
            break;
        }
        if (frames_processed >= record_limit) {
            console_print(stdout, "\n\n⏱️ Recorded specified frame count ({}). Done.\n",
                          record_limit);
            break;
        }
    }

    // The last canvases handed to the outputs are written before the session reports.
    if (auto finished = outputs->finish(); !finished) {
        report_stream_stopped(finished.error());
        exit_status = EXIT_STREAM;
    }
    status_line_closed();  // every way out of the loop ended the status line with its own text
    steering->reset();     // the page's server stops and the terminal's mode is restored
    // The session is ending: a further Ctrl+C must not cut the summary or the files short.
    stop_listener.stay_deaf();

    if (auto stopped = pipeline.stop(); !stopped) {
        print_fatal(stopped.error());
        return EXIT_FATAL;
    }
    flush_stdout();
    console_write(stderr, tally.summary());
    console_print(stdout, "\n✅ Studio session closed. Total frames processed: {}\n\n",
                  frames_processed);
    flush_stdout();
    if (update && !update->finished()) {
        console_print(stdout, "⏳ Waiting for the background update to finish...\n");
        flush_stdout();
    }
    if (exit_status != EXIT_OK)
        return exit_status;
    return tally.lost() == 0 ? EXIT_OK : EXIT_FRAMES_LOST;
}

int run_studio(std::span<const std::string> args) {
    const CommandRequest request = parse_command_line(args);
    // The program's own commands print no banner: their output is for scripts too.
    if (std::holds_alternative<ShowVersion>(request)) {
        console_print(stdout, "cinlume {}\n", BUILD_VERSION);
        return EXIT_OK;
    }
    if (std::holds_alternative<RollBack>(request)) {
        return run_rollback_command();
    }
    if (const auto* install = std::get_if<InstallUpdate>(&request)) {
        return run_update_command(install->update);
    }
    // Parsing prints nothing, so a stream on standard output can take it before the banner.
    SessionStreams streams;
    const Run* const run = std::get_if<Run>(&request);
    const bool stream_to_stdout =
        run != nullptr && run->config.y4m_path && is_standard_stream(*run->config.y4m_path);
    int take_error = 0;
    if (stream_to_stdout) {
        streams.taken_stdout = take_stdout_for_stream();
        take_error = errno;
    }
    console_print(stdout, "{}", banner_text());
    if (stream_to_stdout && streams.taken_stdout == nullptr) {
        print_fatal(
            Error(fmt::format("Failed to stream to standard output: {}", errno_text(take_error))));
        return EXIT_FATAL;
    }
    if (std::holds_alternative<ShowHelp>(request)) {
        print_usage();
        return EXIT_OK;
    }
    if (std::holds_alternative<ListDevices>(request)) {
        list_devices();
        return EXIT_OK;
    }
    if (const auto* bad = std::get_if<BadOption>(&request)) {
        print_fatal(Error(bad->message));
        return EXIT_FATAL;
    }
    const StudioConfig& config = std::get<Run>(request).config;
    if (auto spared = check_outputs_spare_input(config); !spared) {
        print_fatal(spared.error());
        return EXIT_FATAL;
    }
    if (config.export_lut) {
        if (auto exported = export_lut(config.lut_preset, *config.export_lut); !exported) {
            print_fatal(exported.error());
            return EXIT_FATAL;
        }
        return EXIT_OK;
    }
    // A file that cannot be used ends the program before anything starts.
    std::shared_ptr<const LutTable> lut_table;
    if (config.lut_file) {
        auto table = read_cube_file(*config.lut_file);
        if (!table) {
            print_fatal(table.error());
            return EXIT_FATAL;
        }
        lut_table = std::make_shared<const LutTable>(std::move(*table));
    }
    std::unique_ptr<CameraSource> camera;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> footage_canvas;
    if (config.input_path) {
        auto opened = open_footage(*config.input_path);
        if (!opened) {
            print_fatal(opened.error());
            return EXIT_FATAL;
        }
        streams.footage = opened->get();
        console_print(stdout, "{}", footage_mode_line(**opened));
        // Without auto-framing the footage's frames are the canvases: their size, from the
        // stream header, is read now for the configuration block.
        if (!config.auto_framing) {
            if (auto started = (*opened)->start(); !started) {
                print_fatal(started.error());
                return EXIT_FATAL;
            }
            footage_canvas = (*opened)->resolution();
        }
        camera = std::move(*opened);
    } else if (config.use_virtual_camera) {
        console_print(stdout, "{}", mode_line(config));
        camera = std::make_unique<VirtualCamera>(CANVAS_WIDTH, CANVAS_HEIGHT);
    } else {
        console_print(stdout, "{}", mode_line(config));
        camera = std::make_unique<PhysicalCamera>(
            config.camera_index, CANVAS_WIDTH, CANVAS_HEIGHT, PlatformCaptureLayer{},
            config.prefer_frame_rate ? ModeOrder::FastestFirst : ModeOrder::UncompressedFirst);
    }
    console_print(stdout, "{}", config_block(config, footage_canvas));
    flush_stdout();
    return run_session(config, std::move(camera), std::move(lut_table), streams);
}

}  // namespace cinlume
