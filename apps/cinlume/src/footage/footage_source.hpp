#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/camera_source.hpp"
#include "footage/y4m_reader.hpp"

namespace cinlume {

// Recorded footage as a camera: frames of a YUV4MPEG2 stream, in order, as fast as they are asked
// for. Frame k (from 0) carries the capture time k frame periods after the first, in whole
// milliseconds (truncated), so the same stream always gives the same frames and stamps.
// A thread of its own reads and decodes the next frame while the caller processes this one (one
// frame ahead, never more), so offline runs keep two cores busy.
class FootageSource final : public CameraSource {
  public:
    // Reads `file` from its current position; closes it on destruction when `owns_file`.
    // `stream_bytes`: the stream's length when known (a regular file), for the frame count.
    FootageSource(std::FILE* file, bool owns_file, std::string name,
                  std::optional<std::uint64_t> stream_bytes);
    ~FootageSource() override;
    FootageSource(const FootageSource&) = delete;
    FootageSource& operator=(const FootageSource&) = delete;

    // Reads the stream header (only on the first start; a later start just resumes).
    Result<void> start() override;
    // The next frame; after the last one an error, and at_end() turns true. A Ctrl+C (the
    // capture interrupt) ends a wait for a silent pipe with an error.
    Result<Frame> capture_frame() override;
    Result<void> stop() override;
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {reader_.header().width, reader_.header().height};
    }
    bool is_running() const override { return running_; }

    // The stream ended cleanly after its last whole frame.
    bool at_end() const { return at_end_; }
    const Y4mHeader& header() const { return reader_.header(); }
    // Whole frames in the stream, when its length is known.
    std::optional<std::uint64_t> total_frames() const { return total_frames_; }
    std::uint64_t frames_delivered() const { return frames_delivered_; }
    const std::string& name() const { return name_; }

  private:
    // What the reading thread made of the next frame.
    struct Ahead {
        Result<Frame> frame = fail("");
        bool at_end = false;  // the stream ended cleanly instead
    };
    void read_ahead();
    Ahead read_next();

    std::FILE* file_;
    bool owns_file_;
    std::string name_;
    std::optional<std::uint64_t> stream_bytes_;
    Y4mReader reader_;
    bool header_read_ = false;
    bool running_ = false;
    bool at_end_ = false;
    std::optional<std::uint64_t> total_frames_;
    std::uint64_t frames_delivered_ = 0;
    std::optional<Error> failed_;
    // Used by the reading thread only, once it runs.
    ByteBuffer planes_;

    // Hand-over between the caller and the reading thread, under `mutex_`: the caller sets
    // `wanted_`, the thread clears it, reads, and fills `ahead_`.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false;
    bool quit_ = false;
    std::optional<Ahead> ahead_;
    std::thread thread_;
};

// Capture time in whole milliseconds of frame `index` (from 0) at rate_num / rate_den frames per
// second: floor(index * 1000 * rate_den / rate_num), exact for every index.
std::uint64_t footage_timestamp_ms(std::uint64_t index, std::uint32_t rate_num,
                                   std::uint32_t rate_den);

}  // namespace cinlume
