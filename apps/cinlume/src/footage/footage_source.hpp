#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "capture/camera_source.hpp"
#include "footage/y4m_reader.hpp"

namespace cinlume {

// Recorded footage as a camera: frames of a YUV4MPEG2 stream, in order, as fast as they are asked
// for. Frame k (from 0) carries the capture time k frame periods after the first, in whole
// milliseconds (truncated), so the same stream always gives the same frames and stamps.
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
    // The next frame; after the last one an error, and at_end() turns true.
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
    std::uint64_t frames_delivered() const { return reader_.frames_read(); }
    const std::string& name() const { return name_; }

  private:
    std::FILE* file_;
    bool owns_file_;
    std::string name_;
    std::optional<std::uint64_t> stream_bytes_;
    Y4mReader reader_;
    bool header_read_ = false;
    bool running_ = false;
    bool at_end_ = false;
    std::optional<std::uint64_t> total_frames_;
    ByteBuffer planes_;
};

// Capture time in whole milliseconds of frame `index` (from 0) at rate_num / rate_den frames per
// second: floor(index * 1000 * rate_den / rate_num), exact for every index.
std::uint64_t footage_timestamp_ms(std::uint64_t index, std::uint32_t rate_num,
                                   std::uint32_t rate_den);

}  // namespace cinlume
