#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cinlume/error.hpp"
#include "footage/footage_source.hpp"
#include "main/frame_hand_off.hpp"
#include "main/studio_config.hpp"
#include "streams/video_device_output.hpp"
#include "streams/y4m_writer.hpp"

namespace cinlume {

// Exit status of a session that ended because footage could not be read to its end or a stream
// output failed (the summary is printed all the same).
inline constexpr int EXIT_STREAM = 2;

// The session's footage source and stream outputs, beside the camera.
struct SessionStreams {
    // The camera when it is recorded footage; the pipeline owns it.
    FootageSource* footage = nullptr;
    // Standard output, handed over for "--y4m -" before anything was printed.
    std::FILE* taken_stdout = nullptr;
    // Opens the device of --v4l2-out; nullptr: the platform's layer.
    VideoDeviceLayer* device_layer = nullptr;
};

// True for the path "-": standard input or output.
bool is_standard_stream(const std::filesystem::path& path);

// An error when an output the configuration names (--y4m, --snapshot, --export-lut) is the
// --input file itself, through a link or not: writing it would destroy the footage being read.
Result<void> check_outputs_spare_input(const StudioConfig& config);

// The footage source of --input, its file opened ("-": standard input). Errors carry the
// system's text.
Result<std::unique_ptr<FootageSource>> open_footage(const std::filesystem::path& path);

std::string footage_mode_line(const FootageSource& footage);
// Size, layout, rate and length of started footage.
std::string footage_line(const FootageSource& footage);
// The status line's progress part: frames done of the total, percent and time left, estimated
// from `elapsed` for `done` frames.
std::string footage_progress(std::uint64_t done, std::uint64_t total,
                             std::chrono::steady_clock::duration elapsed);

// The console line naming the video output device and the format it took.
std::string video_device_line(const VideoDeviceOutput& device);

// Where processed canvases go besides the recorder: the YUV4MPEG2 stream and the video output
// device.
class StreamOutputs {
  public:
    // Opens what the configuration asks for. Live sources declare 30 frames per second (they are
    // paced by the camera, not time-stamped); footage declares its own rate.
    static Result<StreamOutputs> open(const StudioConfig& config, const SessionStreams& streams);

    // One processed canvas to every output; the first failure ends the stream. With footage the
    // canvas is written on a thread of its own while the next frame is made, so a failure comes
    // back with a later canvas or from `finish`.
    Result<void> send(Frame&& canvas);
    // Waits until every canvas sent is written; a failure not yet returned by `send`. A stream
    // file written under a temporary name then takes its real name, unless a write failed.
    Result<void> finish();

    // The video output device, when one is open.
    const VideoDeviceOutput* video_device() const { return device_.get(); }

  private:
    // A file removed on destruction unless released: the stream's temporary file, gone with a
    // session that did not finish it. Declared before the writer, so the file is closed first.
    class TemporaryFile {
      public:
        TemporaryFile() = default;
        explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
        TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
        TemporaryFile& operator=(TemporaryFile&& other) noexcept;
        ~TemporaryFile();
        const std::filesystem::path& path() const { return path_; }
        // Forgets the file: it was renamed or removed.
        void release() { path_.clear(); }

      private:
        std::filesystem::path path_;
    };

    // Where --y4m writes when it is a file that takes a temporary name first; empty otherwise.
    std::filesystem::path y4m_target_;
    TemporaryFile y4m_temporary_;
    std::unique_ptr<Y4mWriter> y4m_;
    std::unique_ptr<VideoDeviceOutput> device_;
    // Declared last: its thread writes through the outputs above, so it finishes first.
    std::unique_ptr<FrameHandOff> hand_off_;
};

// How long the frame loop waits before the next frame: the camera's fixed pause, nothing for
// footage, or up to the frame's due time for footage played in real time.
class FramePacer {
  public:
    // The time now; the tests pass a clock of their own.
    using Now = std::chrono::steady_clock::time_point (*)();

    // Footage played in real time is due from the moment of construction on.
    FramePacer(const StudioConfig& config, const FootageSource* footage,
               std::chrono::milliseconds camera_wait, Now now = &std::chrono::steady_clock::now);
    // The wait before frame `index` (from 0).
    std::chrono::milliseconds wait_before(std::uint64_t index) const;

  private:
    std::chrono::milliseconds camera_wait_;
    const FootageSource* footage_;
    bool realtime_;
    Now now_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace cinlume
