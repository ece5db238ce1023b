/*
 * Opens a session's footage source and stream outputs, builds its console lines and paces its
 * frame loop. StreamOutputs::open makes a YUV4MPEG2 writer, either on a handed-over standard
 * output or on a file written under a temporary name, and a video output device sized to the
 * canvas or to the footage. With footage it adds a FrameHandOff whose thread writes each canvas
 * through both outputs. `send` goes through that hand-off when there is one and writes directly
 * otherwise. `finish` must run for the stream file to take its real name; FramePacer gives the
 * wait before each frame.
 */
#include "main/session_streams.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "cinlume/os_error.hpp"
#include "image/canvas.hpp"
#include "main/command_line.hpp"
#include "main/platform.hpp"
#include "main/writers.hpp"

namespace cinlume {
namespace {

// Declared rate of a stream made from a live source.
constexpr std::uint32_t LIVE_RATE = 30;

// The switch names every enumerator and has no default, so "?" is returned only for a value
// outside them.
std::string_view layout_name(ChromaLayout layout) {
    switch (layout) {
        case ChromaLayout::C420:
            return "4:2:0";
        case ChromaLayout::C422:
            return "4:2:2";
        case ChromaLayout::C444:
            return "4:4:4";
        case ChromaLayout::Mono:
            return "mono";
    }
    return "?";
}

// One canvas to each output there is.
Result<void> write_to(Y4mWriter* y4m, VideoDeviceOutput* device, const Frame& canvas) {
    // The stream file is written first; its failure returns at once, so the device never gets that
    // canvas.
    if (y4m != nullptr) {
        if (auto sent = y4m->write_frame(canvas); !sent)
            return sent;
    }
    if (device != nullptr)
        return device->write_frame(canvas);
    return {};
}

}  // namespace

StreamOutputs::TemporaryFile& StreamOutputs::TemporaryFile::operator=(
    TemporaryFile&& other) noexcept {
    // Without the self check, `gone` would take this object's own path and remove the file on
    // leaving the block.
    if (this != &other) {
        // The file held so far moves into `gone`, which removes it on leaving the block, before
        // this object takes the other's path.
        TemporaryFile gone(std::move(*this));
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

StreamOutputs::TemporaryFile::~TemporaryFile() {
    // An empty path means the file was released or never set.
    if (path_.empty())
        return;
    std::error_code ec;
    std::filesystem::remove(path_, ec);  // a leftover of a failed session; nothing more to do
}

// Only the exact path "-" matches; "./-" is an ordinary file.
bool is_standard_stream(const std::filesystem::path& path) {
    return path == "-";
}

Result<void> check_outputs_spare_input(const StudioConfig& config) {
    // With no input, or input from standard input, there is no file to overwrite.
    if (!config.input_path || is_standard_stream(*config.input_path))
        return {};
    // The entries refer to the configuration's own optionals; when several outputs match, the
    // first in this order is reported.
    const struct {
        std::string_view option;
        const std::optional<std::filesystem::path>& path;
    } outputs[] = {{"--y4m", config.y4m_path},
                   {"--snapshot", config.snapshot_path},
                   {"--export-lut", config.export_lut}};
    for (const auto& output : outputs) {
        if (!output.path || is_standard_stream(*output.path))
            continue;
        // Same device and file number: hard links and symbolic links included. An output that
        // does not exist yet is no file of the input's.
        std::error_code ec;
        if (std::filesystem::equivalent(*output.path, *config.input_path, ec)) {
            return fail(fmt::format("{} {} is the input file {}: it would be overwritten",
                                    output.option, path_to_utf8(*output.path),
                                    path_to_utf8(*config.input_path)));
        }
    }
    return {};
}

Result<std::unique_ptr<FootageSource>> open_footage(const std::filesystem::path& path) {
    if (is_standard_stream(path)) {
        return std::make_unique<FootageSource>(binary_stdin(), false, "standard input",
                                               std::nullopt);
    }
    // The name is converted before the open, so the errno read below comes from the open call.
    const std::string name = path_to_utf8(path);
    std::FILE* file = open_for_reading(path);
    if (file == nullptr)
        return fail(fmt::format("Failed to open footage {}: {}", name, errno_text(errno)));
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    std::optional<std::uint64_t> known;
    // The length is known only when the size was read and the path is a regular file; for a pipe
    // or device it stays unknown.
    if (!ec && std::filesystem::is_regular_file(path, ec))
        known = size;
    return std::make_unique<FootageSource>(file, true, name, known);
}

std::string footage_mode_line(const FootageSource& footage) {
    return fmt::format("🎞️ Mode: Recorded Footage [{}]\n", footage.name());
}

std::string footage_line(const FootageSource& footage) {
    const Y4mHeader& header = footage.header();
    // A rate of 30000/1001 prints as 29.97 under {:.5g}.
    const double fps = static_cast<double>(header.rate_num) / header.rate_den;
    const std::string length = footage.total_frames()
                                   ? fmt::format("{} frames", *footage.total_frames())
                                   : std::string("length unknown");
    return fmt::format("🎞️ Footage: {}x{} {} at {:.5g} fps, {}\n", header.width, header.height,
                       layout_name(header.layout), fps, length);
}

std::string footage_progress(std::uint64_t done, std::uint64_t total,
                             std::chrono::steady_clock::duration elapsed) {
    // Frames past the total are shown as the total: 150 done of 100 reads 100/100. A total of 0
    // counts as 100 percent.
    const std::uint64_t shown = done < total ? done : total;
    const std::uint64_t percent = total == 0 ? 100 : shown * 100 / total;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // With nothing done there is no rate to estimate from, so 0 is shown. For 50 of 200 done in 10
    // s: 0.2 s a frame times 150 frames is 30 s, printed "| 50/200  25% 0:30 left ".
    const double left_s = done == 0 ? 0.0 : seconds / done * static_cast<double>(total - shown);
    // Adding 0.5 before truncating rounds to the nearest second.
    const auto left = static_cast<std::uint64_t>(left_s + 0.5);
    return fmt::format("| {}/{} {:3}% {}:{:02} left ", shown, total, percent, left / 60, left % 60);
}

std::string video_device_line(const VideoDeviceOutput& device) {
    const VideoDeviceFormat& format = device.format();
    return fmt::format("📹 V4L2 Output: {} [{}] {}x{} {}\n", device.path(),
                       device.capabilities().card, format.width, format.height,
                       fourcc_text(format.pixel_format));
}

Result<StreamOutputs> StreamOutputs::open(const StudioConfig& config,
                                          const SessionStreams& streams) {
    StreamOutputs outputs;
    // Live sources keep 30/1; footage replaces it with its header's rate.
    std::uint32_t num = LIVE_RATE;
    std::uint32_t den = 1;
    if (streams.footage != nullptr) {
        num = streams.footage->header().rate_num;
        den = streams.footage->header().rate_den;
    }
    if (config.y4m_path) {
        ignore_broken_pipe();
        if (streams.taken_stdout != nullptr) {
            outputs.y4m_ = std::make_unique<Y4mWriter>(
                streams.taken_stdout, true, "standard output", config.y4m_chroma, num, den);
        } else {
            // A file is written under a temporary name and takes its own when the session ends:
            // an older file survives a failed run, and no cut-off stream bears the real name.
            const std::string name = path_to_utf8(*config.y4m_path);
            std::filesystem::path write_path = *config.y4m_path;
            // When no temporary name is given, the stream is written straight to its path,
            // `y4m_target_` stays empty and `finish` renames nothing.
            if (auto paths = replacement_paths(*config.y4m_path, "y4m")) {
                outputs.y4m_target_ = std::move(paths->target);
                write_path = std::move(paths->temporary);
            }
            std::FILE* file = open_for_writing(write_path);
            // The guard is set only for a temporary file that opened, so a failed open removes
            // nothing, and a file written under its real name is never removed.
            if (file != nullptr && !outputs.y4m_target_.empty())
                outputs.y4m_temporary_ = TemporaryFile(write_path);
            if (file == nullptr) {
                return fail(
                    fmt::format("Failed to open stream output {}: {}", name, errno_text(errno)));
            }
            outputs.y4m_ =
                std::make_unique<Y4mWriter>(file, true, name, config.y4m_chroma, num, den);
        }
    }
    if (config.v4l2_out) {
        std::unique_ptr<VideoDeviceLayer> platform_layer;
        // A layer from the streams is used when given; otherwise the platform's layer is made
        // here.
        VideoDeviceLayer* layer = streams.device_layer;
        if (layer == nullptr) {
            auto made = platform_video_device_layer();
            if (!made)
                return std::unexpected(made.error());
            platform_layer = std::move(*made);
            layer = platform_layer.get();
        }
        // Without auto-framing the captured frame is the canvas: footage keeps its own size.
        std::uint32_t width = CANVAS_WIDTH;
        std::uint32_t height = CANVAS_HEIGHT;
        // With auto-framing, or from a camera, the device takes the fixed canvas size.
        if (!config.auto_framing && streams.footage != nullptr) {
            width = streams.footage->header().width;
            height = streams.footage->header().height;
        }
        auto device = VideoDeviceOutput::open(*layer, path_to_utf8(*config.v4l2_out), width, height,
                                              num, den);
        if (!device)
            return std::unexpected(device.error());
        outputs.device_ = std::move(*device);
    }
    // Footage is throughput, not latency: its canvases are written while the next one is made.
    // A live session writes in its pause, and shows a failure with the frame it happened to.
    if (streams.footage != nullptr && (outputs.y4m_ || outputs.device_)) {
        // The lambda keeps raw pointers to objects owned by the unique_ptrs; moving `outputs` out
        // moves the unique_ptrs, not the writers, so the pointers stay valid.
        outputs.hand_off_ = std::make_unique<FrameHandOff>(
            [y4m = outputs.y4m_.get(), device = outputs.device_.get()](const Frame& canvas) {
                return write_to(y4m, device, canvas);
            });
    }
    return outputs;
}

Result<void> StreamOutputs::send(Frame&& canvas) {
    // The hand-off takes the canvas; its result may belong to an earlier canvas.
    if (hand_off_)
        return hand_off_->hand_over(std::move(canvas));
    return write_to(y4m_.get(), device_.get(), canvas);
}

Result<void> StreamOutputs::finish() {
    Result<void> finished;
    if (hand_off_) {
        // The hand-off is drained and destroyed before the writer is closed below, since its
        // thread writes through it.
        finished = hand_off_->finish();
        hand_off_.reset();
    }
    // Nothing to rename for standard output, a file written under its real name, or a second call
    // after the writer is gone.
    if (y4m_temporary_.path().empty() || !y4m_)
        return finished;
    // A stream cut short by a failed write, or one without a frame, replaces nothing.
    const bool complete = !y4m_->failed() && y4m_->frames_written() > 0;
    y4m_.reset();  // closed before it is renamed
    // The guard still holds the temporary path, so its destructor removes the file.
    if (!complete)
        return finished;  // the temporary file goes, an older file keeps its name
    std::error_code ec;
    // The rename replaces any older file at the target.
    std::filesystem::rename(y4m_temporary_.path(), y4m_target_, ec);
    if (ec) {
        // The rename error takes the place of the hand-off's result; the temporary file stays
        // guarded and is removed on destruction.
        return fail(fmt::format("{}: {}", path_to_utf8(y4m_target_), ec.message()));
    }
    // After the rename the temporary name no longer exists; releasing it keeps the destructor from
    // removing a file under it.
    y4m_temporary_.release();
    return finished;
}

// `started_` is read once here, so real-time due times count from construction, not from the first
// frame.
FramePacer::FramePacer(const StudioConfig& config, const FootageSource* footage,
                       std::chrono::milliseconds camera_wait, Now now)
    : camera_wait_(camera_wait),
      footage_(footage),
      realtime_(config.realtime),
      now_(now),
      started_(now()) {}

std::chrono::milliseconds FramePacer::wait_before(std::uint64_t index) const {
    using std::chrono::milliseconds;
    // A camera source always gets its fixed pause, whatever `realtime` says.
    if (footage_ == nullptr)
        return camera_wait_;
    if (!realtime_)
        return milliseconds{0};
    const Y4mHeader& header = footage_->header();
    const auto due =
        started_ + milliseconds{footage_timestamp_ms(index, header.rate_num, header.rate_den)};
    // Rounding up keeps the loop from waking before the due time: 12.3 ms left gives 13 ms. A
    // frame already late gets 0, so a slow loop catches up without waiting.
    const auto left = std::chrono::ceil<milliseconds>(due - now_());
    return left.count() > 0 ? left : milliseconds{0};
}

}  // namespace cinlume
